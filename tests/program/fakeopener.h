#ifndef FAKEOPENER_H
#define FAKEOPENER_H

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// The desktop's opener xdg-open, stood in for by a script first on PATH while the object
// lives: it records its arguments, waits, and ends with the given status, as a desktop with a
// viewer (0) or without one (3, 4) does. Absent puts no xdg-open on PATH at all.
class FakeOpener
{
public:
    enum Mode { Script, Absent };

    explicit FakeOpener(Mode mode, int exitStatus = 0, int delayMs = 0);
    ~FakeOpener();
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    bool isValid() const { return m_valid; }
    // The arguments of every call so far, one list per call.
    QList<QStringList> calls() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_valid = false;
};

#endif // FAKEOPENER_H
