/*
 * The constructor starts Xvfb and learns its display number, which environment() and
 * startWindowManager() then put into DISPLAY for the processes that are to appear there. Check
 * display() before using either. The destructor ends the window manager before the server it is
 * connected to.
 */
#include "sizedscreen.h"

#include <QElapsedTimer>
#include <QThread>

SizedScreen::SizedScreen(const QString &size)
{
    m_xvfb.setProgram("Xvfb");
    // The server picks a free display itself and names it on its stdout.
    m_xvfb.setArguments(
        {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-br"});
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.start();
    if (!m_xvfb.waitForStarted(5000))
        return;
    QElapsedTimer timer;
    timer.start();
    // The server can be running well before it prints its number, so the wait goes on in short
    // slices for up to 20 seconds. A line "7" becomes ":7"; with no line the display stays empty.
    while (!m_xvfb.canReadLine() && timer.elapsed() < 20000)
        m_xvfb.waitForReadyRead(200);
    const QByteArray line = m_xvfb.readLine().trimmed();
    if (!line.isEmpty())
        m_display = ":" + QString::fromLatin1(line);
}

SizedScreen::~SizedScreen()
{
    if (m_windowManager.state() != QProcess::NotRunning)
        m_windowManager.end();
    if (m_xvfb.state() == QProcess::NotRunning)
        return;
    // SIGTERM lets the server remove its lock file and socket; SIGKILL is kept for one that does
    // not react.
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(5000)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished(2000);
    }
}

QProcessEnvironment SizedScreen::environment(const QString &scale) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_SCALE_FACTOR", scale);
    // Inherited values of these could change the scale or choose another platform plugin, and the
    // child would not show at the scale asked for.
    for (const char *name : {"QT_QPA_PLATFORM", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI"})
        env.remove(name);
    return env;
}

bool SizedScreen::startWindowManager()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!m_windowManager.waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Under the sanitizers on two shared cores each look at the root window can take seconds.
    while (timer.elapsed() < 20000 && m_windowManager.state() == QProcess::Running) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {"-display", m_display, "-root", "_NET_SUPPORTING_WM_CHECK"});
        // A window manager sets this property on the root window once it has taken over, and xprop
        // then prints a window id. A started process alone does not prove that.
        if (xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QString SizedScreen::rectText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect SizedScreen::parseRect(const QStringList &words, int from)
{
    // value() gives an empty string past the end of the list and toInt() makes that 0, so missing
    // or unreadable words become 0. With the words "rect 10 20 300 200" and from = 1 the result is
    // 300 by 200 at (10, 20).
    return QRect(words.value(from).toInt(), words.value(from + 1).toInt(),
                 words.value(from + 2).toInt(), words.value(from + 3).toInt());
}
