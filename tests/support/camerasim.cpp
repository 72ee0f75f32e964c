/*
 * Runs the simulator program as a child process and follows what it prints. readOutput() turns the
 * raw output into trimmed lines that stay in m_lines, and waitForLine() searches those, which is
 * how start() learns from a READY line that the simulator is up. The destructor tries stop() first
 * and falls back to kill() when the process has not ended in time.
 */
#include "camerasim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#ifndef CAMERA_SIM_PATH
#define CAMERA_SIM_PATH "camera-sim"
#endif

CameraSim::CameraSim(const QString &address, const QStringList &extraArgs)
    : m_address(address)
    , m_args(extraArgs)
{
    // Only stderr goes through to the test's own; stdout must stay readable here for readOutput().
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

CameraSim::~CameraSim()
{
    if (m_process.state() != QProcess::NotRunning && !stop(3000))
        kill();
}

QString CameraSim::rtspUrl() const
{
    return QStringLiteral("rtsp://%1/1").arg(m_address);
}

qint64 CameraSim::pid() const
{
    return m_process.processId();
}

bool CameraSim::start(int timeoutMs)
{
    const QString program = QStringLiteral(CAMERA_SIM_PATH);
    if (!QFileInfo::exists(program)) {
        m_error = QStringLiteral("camera-sim not found at %1").arg(program);
        return false;
    }
    m_process.start(program, QStringList{"--address", m_address} + m_args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("camera-sim did not start: %1").arg(m_process.errorString());
        return false;
    }
    // The time-out applies afresh to this second wait, so start() can take up to about twice
    // timeoutMs.
    if (waitForLine(QRegularExpression("^READY\\b"), timeoutMs).isEmpty()) {
        m_error = QStringLiteral("camera-sim on %1 did not report READY within %2 ms; output: %3")
                      .arg(m_address)
                      .arg(timeoutMs)
                      .arg(m_lines.join(" | "));
        kill();
        return false;
    }
    return true;
}

void CameraSim::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool CameraSim::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished(timeoutMs);
}

void CameraSim::readOutput()
{
    // A read can end in the middle of a line, so the tail waits in m_partial for its newline:
    // "REA" and then "DY\n" give one line, "READY". Decoding whole lines only also keeps a UTF-8
    // character from being cut in two.
    m_partial += m_process.readAllStandardOutput();
    int nl;
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(nl)).trimmed();
        m_partial.remove(0, nl + 1);
    }
}

QStringList CameraSim::lines()
{
    readOutput();
    return m_lines;
}

QString CameraSim::waitForLine(const QRegularExpression &re, int timeoutMs, int from)
{
    QElapsedTimer timer;
    timer.start();
    int checked = from;
    for (;;) {
        readOutput();
        for (; checked < m_lines.size(); ++checked) {
            if (re.match(m_lines.at(checked)).hasMatch())
                return m_lines.at(checked);
        }
        // The time is looked at after the lines, so even a time-out of 0 finds a line that is
        // already there. An ended process stops the wait early.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || m_process.state() == QProcess::NotRunning)
            return QString();
        // Keep the caller's event loop alive (sockets, libvlc's window) while waiting.
        m_process.waitForReadyRead(int(qMin<qint64>(left, 20)));
        QCoreApplication::processEvents();
    }
}
