/*
 * Drives the simulated camera over its control port and learns the outcome from the lines it logs.
 * Calibrating, zooming and powering off all go through command(), which sends one frame and waits
 * for a log line that proves the action, leaving the reason in m_error if none comes. truthMtf50()
 * reads the same log for the blur. The simulator must have been started before any of them is
 * called.
 */
#include "focustestcamera.h"

#include <QTcpSocket>
#include <QTest>

namespace {

// Captures sigma first, then MTF50; truthMtf50() relies on that order.
const QRegularExpression FocusLine(QStringLiteral("^focus sigma=(\\S+) mtf50=(\\S+)"));

} // namespace

FocusTestCamera::FocusTestCamera(const QString &address, double focusError,
                                 const QStringList &extraArgs)
    : m_sim(address,
            QStringList{"--focus-error", QString::number(focusError), "--calibration-time", "1"} +
                extraArgs)
{
}

double FocusTestCamera::truthMtf50(int timeoutMs, double *sigma)
{
    if (m_sim.waitForLine(FocusLine, timeoutMs).isEmpty())
        return 0;
    // Lines the camera printed while nobody read its output are in the pipe still.
    m_sim.waitForLine(QRegularExpression(QStringLiteral("(?!)")), 300, m_sim.lines().size());
    // The pattern of the wait above matches no line, so that call serves only to let up to 300 ms
    // of output arrive.
    const QStringList lines = m_sim.lines();
    // Searched from the end so that the newest line wins: after a zoom or a calibration the
    // earlier ones no longer hold.
    for (int i = lines.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch m = FocusLine.match(lines.at(i));
        if (m.hasMatch()) {
            if (sigma)
                *sigma = m.captured(1).toDouble();
            return m.captured(2).toDouble();
        }
    }
    return 0;
}

bool FocusTestCamera::calibrate(int timeoutMs)
{
    return command(QByteArray::fromHex("810A010312FF"), QStringLiteral("^state calibration done"),
                   timeoutMs);
}

bool FocusTestCamera::zoomIn(int ms)
{
    if (!command(QByteArray::fromHex("8101040727FF"), QStringLiteral("^state zoom moving tele"),
                 5000))
        return false;
    // Timed from the logged start of the movement, not from the sending of the frame, so a slow
    // connection does not shorten the zoom.
    QTest::qWait(ms);
    return command(QByteArray::fromHex("8101040700FF"),
                   QStringLiteral("^state zoom (stopped at|halted at)"), 5000);
}

bool FocusTestCamera::powerOff(int timeoutMs)
{
    return command(QByteArray::fromHex("8101040003FF"), QStringLiteral("^state power off"),
                   timeoutMs);
}

bool FocusTestCamera::command(const QByteArray &frame, const QString &done, int timeoutMs)
{
    // Noted before the frame is sent: an older line with the same text cannot pass for the answer,
    // and a quick answer is not missed.
    const int from = m_sim.lines().size();
    // Each command has its own connection, which stays open until the wait for the log line is
    // over.
    QTcpSocket link;
    link.connectToHost(m_sim.address(), 5678);
    if (!link.waitForConnected(5000)) {
        m_error = QStringLiteral("no control connection: ") + link.errorString();
        return false;
    }
    link.write(frame);
    link.waitForBytesWritten(5000);
    if (m_sim.waitForLine(QRegularExpression(done), timeoutMs, from).isEmpty()) {
        m_error = QStringLiteral("the camera never logged /%1/ after %2:\n")
                      .arg(done, QString::fromLatin1(frame.toHex(' '))) +
                  m_sim.lines().mid(from).join(QLatin1Char('\n'));
        return false;
    }
    return true;
}
