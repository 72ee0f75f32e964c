/*
 * Runs one RTSP exchange over a plain TCP socket and turns the first decisive answer into a single
 * result. probe() starts the timer and the connection, onConnected() sends DESCRIBE, and
 * onReadyRead() gathers each answer, judges its status and moves m_step on to SETUP. Timeout,
 * socket error, disconnection and a decisive answer all meet in finish(), where m_done lets just
 * one of them through.
 */
#include "streamprobe.h"

#include <QRegularExpression>

namespace {

const int NotEnoughBandwidth = 453;
const int ServiceUnavailable = 503;
// An answer longer than this is no camera's DESCRIBE.
const int MaxAnswer = 64 * 1024;

} // namespace

StreamProbe::StreamProbe(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(Result::NoAnswer, 0); });
    connect(&m_socket, &QTcpSocket::connected, this, &StreamProbe::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &StreamProbe::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { finish(Result::NoAnswer, 0); });
    // By name: the signal is error() before Qt 5.15 and errorOccurred() from then on.
    connect(&m_socket, SIGNAL(error(QAbstractSocket::SocketError)), this, SLOT(onSocketError()));
}

void StreamProbe::probe(const QString &url)
{
    m_url = QUrl(url);
    // Credentials stay out of the probe's requests.
    m_url.setUserInfo(QString());
    m_buffer.clear();
    m_step = 0;
    m_cseq = 0;
    m_done = false;
    // One timer covers the connection, DESCRIBE and SETUP together. It is not restarted between
    // the steps, so a slow camera has 4 seconds in all.
    m_timer.start(TimeoutMs);
    m_socket.abort();
    m_socket.connectToHost(m_url.host(), quint16(m_url.port(554)));
}

void StreamProbe::request(const QByteArray &method, const QString &url, const QByteArray &headers)
{
    m_socket.write(method + ' ' + url.toUtf8() +
                   " RTSP/1.0\r\nCSeq: " + QByteArray::number(++m_cseq) +
                   "\r\nUser-Agent: Quillmera Focus Check\r\n" + headers + "\r\n");
}

void StreamProbe::onSocketError()
{
    finish(Result::NoAnswer, 0);
}

void StreamProbe::onConnected()
{
    request("DESCRIBE", m_url.toString(), "Accept: application/sdp\r\n");
}

void StreamProbe::onReadyRead()
{
    m_buffer += m_socket.readAll();
    if (m_buffer.size() > MaxAnswer) {
        finish(Result::NoAnswer, 0);
        return;
    }
    // TCP may deliver an answer in pieces, so nothing is judged until the head and the whole body
    // are here. With the blank line found at 120 and a content-length of 300, 424 bytes are
    // needed.
    const int end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QString head = QString::fromLatin1(m_buffer.left(end));
    static const QRegularExpression length(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
    const QRegularExpressionMatch lengthMatch = length.match(head);
    const int bodyLength = lengthMatch.hasMatch() ? lengthMatch.captured(1).toInt() : 0;
    if (m_buffer.size() < end + 4 + bodyLength)
        return;
    const QByteArray body = m_buffer.mid(end + 4, bodyLength);
    m_buffer.remove(0, end + 4 + bodyLength);

    static const QRegularExpression statusLine(QStringLiteral("^RTSP/1\\.\\d (\\d{3})"));
    const QRegularExpressionMatch statusMatch = statusLine.match(head);
    // A head without an RTSP status line gives 0, which ends as Refused below, as does a 401 from
    // a camera that wants credentials.
    const int status = statusMatch.hasMatch() ? statusMatch.captured(1).toInt() : 0;
    if (status == NotEnoughBandwidth || status == ServiceUnavailable) {
        finish(Result::Taken, status);
        return;
    }
    if (status != 200) {
        finish(Result::Refused, status);
        return;
    }
    if (m_step == 0) {
        // SETUP of the first stream the description names.
        static const QRegularExpression base(QStringLiteral("(?im)^content-base:\\s*(\\S+)"));
        const QRegularExpressionMatch baseMatch = base.match(head);
        QString url = baseMatch.hasMatch() ? baseMatch.captured(1) : m_url.toString();
        const QString sdp = QString::fromUtf8(body);
        // The search starts at the first media section, so that a session-level a=control before
        // it is not taken for the stream's own.
        const int media = sdp.indexOf(QStringLiteral("\nm="));
        static const QRegularExpression control(QStringLiteral("(?m)^a=control:\\s*(\\S+)"));
        const QRegularExpressionMatch controlMatch = control.match(sdp, media < 0 ? 0 : media);
        if (controlMatch.hasMatch() && controlMatch.captured(1) != QLatin1String("*")) {
            const QString c = controlMatch.captured(1);
            // A full URL replaces the base; anything else is joined to it with one slash: a base
            // ending in live and a control of trackID=1 give live/trackID=1.
            if (c.contains(QLatin1String("://")))
                url = c;
            else
                url = (url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/')) + c;
        }
        m_step = 1;
        request("SETUP", url, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        return;
    }
    // The stream would be given: let go of it again.
    static const QRegularExpression session(QStringLiteral("(?im)^session:\\s*([^;\\s]+)"));
    // The pattern stops at a semicolon: 1234;timeout=60 yields the session 1234.
    const QRegularExpressionMatch sessionMatch = session.match(head);
    if (sessionMatch.hasMatch())
        request("TEARDOWN", m_url.toString(),
                "Session: " + sessionMatch.captured(1).toLatin1() + "\r\n");
    // The answer to TEARDOWN is not awaited; the request is pushed out before finish() closes the
    // connection.
    m_socket.flush();
    finish(Result::Available, status);
}

void StreamProbe::finish(Result result, int status)
{
    if (m_done)
        return;
    // Set before the disconnect, whose signal can call finish() again with NoAnswer.
    m_done = true;
    m_timer.stop();
    m_socket.disconnectFromHost();
    emit finished(result, status);
}
