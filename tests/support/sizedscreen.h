#ifndef SIZEDSCREEN_H
#define SIZEDSCREEN_H

#include "childprocess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

// An X server of its own of the given size ("1366x768"), for a child process that shows the
// program's windows there at a scale of its own; ends with the object.
class SizedScreen
{
public:
    explicit SizedScreen(const QString &size);
    ~SizedScreen();

    // ":N", or empty when the server did not start.
    QString display() const { return m_display; }
    // This process's environment with the display and the scale factor, and none of the other
    // scaling settings.
    QProcessEnvironment environment(const QString &scale) const;
    // Starts openbox on the screen and waits until it manages it; false if it did not.
    bool startWindowManager();

    // "x y width height", as the children report rectangles, and back.
    static QString rectText(const QRect &rect);
    static QRect parseRect(const QStringList &words, int from);

private:
    QProcess m_xvfb;
    ChildProcess m_windowManager;
    QString m_display;
};

#endif // SIZEDSCREEN_H
