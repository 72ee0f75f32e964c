#ifndef FAKEOPENER_H
#define FAKEOPENER_H

#include <QByteArray>
#include <QStringList>

// The desktop's opener xdg-open, stood in for by a script first on PATH while the object
// lives: it records its arguments, waits, and ends with the given status, as a desktop with a
// viewer (0) or without one (3, 4) does. Real hands the call on to the installed xdg-open;
// Absent leaves no xdg-open on PATH at all. The script keeps one place for the whole process,
// so that a program which remembers where it found its opener meets each object's script.
class FakeOpener
{
public:
    enum Mode { Script, Real, Absent };

    explicit FakeOpener(Mode mode, int exitStatus = 0, int delayMs = 0);
    ~FakeOpener();
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    // False when the script could not be made, or Real finds no xdg-open installed.
    bool isValid() const { return m_valid; }
    // The arguments of every call so far, one list per call.
    QList<QStringList> calls() const;

private:
    QByteArray m_oldPath;
    bool m_valid = false;
};

#endif // FAKEOPENER_H
