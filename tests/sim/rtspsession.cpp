/*
 * Acts as an RTSP client that sets up one media stream and examines the RTP and RTCP packets
 * arriving over UDP. Opening a session runs DESCRIBE, SETUP and PLAY in that order, and each
 * answer supplies what the next request needs: the stream's URL, then the session id. Requests
 * share one blocking helper that leaves the answer's headers and body in members, where the next
 * complete answer replaces them. The packet methods read from the same RTP socket, so a packet
 * taken by one is gone for the others. Closing ends the session and leaves the object ready to be
 * opened again.
 */
#include "rtspsession.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUrl>

RtspSession::~RtspSession()
{
    close();
}

// Returns the status code, or 0 with *error set when no usable answer came. Callers therefore
// write their own message only for a nonzero status. Every line in headers must end in CRLF,
// because the CRLF added after them forms the blank line that ends the request.
int RtspSession::request(const QByteArray &method, const QByteArray &url, const QByteArray &headers,
                         QDeadlineTimer deadline, QString *error)
{
    m_tcp.write(method + ' ' + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(++m_cseq) + "\r\n" +
                headers + "\r\n");
    QByteArray in;
    for (;;) {
        const int end = in.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = in.left(end);
            const QRegularExpressionMatch length =
                QRegularExpression(QStringLiteral("(?im)^Content-Length:\\s*(\\d+)"))
                    .match(QString::fromLatin1(head));
            const int bodySize = length.hasMatch() ? length.captured(1).toInt() : 0;
            // An answer may arrive in pieces. With the blank line at 120 and a Content-Length of
            // 300, it is complete at 120 + 4 + 300 = 424 bytes; until then the loop reads on.
            if (in.size() >= end + 4 + bodySize) {
                m_answerHeaders = head;
                m_answerBody = in.mid(end + 4, bodySize);
                const QList<QByteArray> status = head.left(head.indexOf("\r\n")).split(' ');
                if (status.size() >= 2 && status.at(1).toInt() > 0)
                    return status.at(1).toInt();
                *error = QStringLiteral("%1: no status in \"%2\"")
                             .arg(QString::fromLatin1(method), QString::fromLatin1(head));
                return 0;
            }
        }
        // Checked after parsing, so an answer that arrived together with the close or at the
        // deadline still counts.
        if (deadline.hasExpired() || m_tcp.state() != QAbstractSocket::ConnectedState) {
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(method),
                                                  deadline.hasExpired()
                                                      ? QStringLiteral("no answer in time")
                                                      : QStringLiteral("connection closed"));
            return 0;
        }
        // Waits in slices of 1 to 50 ms: 400 ms left gives 50, 12 gives 12. The lower bound keeps
        // out negative values, which would mean waiting without limit.
        m_tcp.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
        in += m_tcp.readAll();
    }
}

bool RtspSession::open(const QString &url, const QHostAddress &local, int timeoutMs, QString *error,
                       const QString &media)
{
    close();
    // One deadline covers connecting and the three requests together.
    const QDeadlineTimer deadline(timeoutMs);
    const QUrl parsed(url);
    // RTP goes to the address the RTSP connection comes from: the client's own one.
    if (!m_tcp.bind(local)) {
        *error = QStringLiteral("cannot bind to %1").arg(local.toString());
        return false;
    }
    m_tcp.connectToHost(parsed.host(), quint16(parsed.port(554)));
    if (!m_tcp.waitForConnected(int(deadline.remainingTime()))) {
        *error = QStringLiteral("cannot connect to %1").arg(url);
        return false;
    }
    int status = request("DESCRIBE", url.toUtf8(), "Accept: application/sdp\r\n", deadline, error);
    if (status != 200) {
        if (status)
            *error =
                QStringLiteral("DESCRIBE answered \"%1\"")
                    .arg(QString::fromLatin1(m_answerHeaders.left(m_answerHeaders.indexOf('\r'))));
        return false;
    }
    const QRegularExpressionMatch base =
        QRegularExpression(QStringLiteral("(?im)^Content-Base:\\s*(\\S+)"))
            .match(QString::fromLatin1(m_answerHeaders));
    m_sdp = m_answerBody;
    // Starts at the wanted m= line and crosses only lines that don't begin with "m", so a control
    // line of the session or of another medium isn't taken.
    const QRegularExpressionMatch control =
        QRegularExpression(
            QStringLiteral("(?m)^m=%1[^\\n]*\\n(?:[^m][^\\n]*\\n)*?a=control:(\\S+)").arg(media))
            .match(QString::fromLatin1(m_answerBody));
    if (!control.hasMatch()) {
        *error = QStringLiteral("no %1 stream in the SDP:\n%2")
                     .arg(media, QString::fromLatin1(m_answerBody));
        return false;
    }
    // m_url addresses the whole presentation and serves PLAY, later commands and TEARDOWN; only
    // SETUP uses the stream's URL. A base ending in "live/" and a control of "track1" give
    // "live/track1".
    m_url = (base.hasMatch() ? base.captured(1) : url).toUtf8();
    const QByteArray streamUrl = control.captured(1).startsWith(QLatin1String("rtsp://"))
                                     ? control.captured(1).toUtf8()
                                     : m_url + control.captured(1).toUtf8();

    // A port pair: RTP on an even port, RTCP on the next one.
    for (int attempt = 0; attempt < 20 && m_rtcp.state() != QAbstractSocket::BoundState;
         ++attempt) {
        // Port 0 lets the system choose. If it gives 50003, the port is odd and dropped; 50000 is
        // kept if 50001 can be bound too, else the next round closes it and tries again.
        m_rtp.close();
        if (m_rtp.bind(local, 0) && m_rtp.localPort() % 2 == 0)
            m_rtcp.bind(local, m_rtp.localPort() + 1);
    }
    if (m_rtcp.state() != QAbstractSocket::BoundState) {
        *error = QStringLiteral("no UDP port pair free on %1").arg(local.toString());
        return false;
    }
    status =
        request("SETUP", streamUrl,
                "Transport: RTP/AVP;unicast;client_port=" + QByteArray::number(m_rtp.localPort()) +
                    '-' + QByteArray::number(m_rtcp.localPort()) + "\r\n",
                deadline, error);
    // Stops at a semicolon, so "1234;timeout=60" yields "1234".
    const QRegularExpressionMatch session =
        QRegularExpression(QStringLiteral("(?im)^Session:\\s*([^;\\s]+)"))
            .match(QString::fromLatin1(m_answerHeaders));
    if (status != 200 || !session.hasMatch()) {
        if (status)
            *error =
                QStringLiteral("SETUP answered:\n%1").arg(QString::fromLatin1(m_answerHeaders));
        return false;
    }
    // From here on close() sends a TEARDOWN, even if PLAY fails.
    m_session = session.captured(1).toLatin1();
    status = request("PLAY", m_url, "Session: " + m_session + "\r\nRange: npt=0.000-\r\n", deadline,
                     error);
    // Kept apart because a later command() overwrites m_answerHeaders.
    m_playAnswer = m_answerHeaders;
    if (status != 200) {
        if (status)
            *error = QStringLiteral("PLAY answered:\n%1").arg(QString::fromLatin1(m_answerHeaders));
        return false;
    }
    return true;
}

// Reads the payload as H.264. Packets are consumed up to and including the one that announces the
// key frame, so nextPacket() continues after it.
bool RtspSession::waitForKeyFrame(int timeoutMs, QString *error)
{
    const QDeadlineTimer deadline(timeoutMs);
    int packets = 0;
    while (!deadline.hasExpired()) {
        while (m_rtp.hasPendingDatagrams()) {
            QByteArray packet(int(qMax<qint64>(0, m_rtp.pendingDatagramSize())), '\0');
            packet.resize(int(qMax<qint64>(0, m_rtp.readDatagram(packet.data(), packet.size()))));
            // Twelve bytes of fixed header and two of payload are the least that can be judged;
            // the top two bits hold the RTP version.
            if (packet.size() < 14 || (uchar(packet.at(0)) >> 6) != 2)
                continue;
            ++packets;
            // Past the fixed header, the sources and an extension.
            int offset = 12 + 4 * (packet.at(0) & 0x0F);
            // With two sources the offset is 12 + 8 = 20; an extension of three words moves it to
            // 20 + 4 + 12 = 36.
            if (packet.at(0) & 0x10 && packet.size() >= offset + 4)
                offset +=
                    4 + 4 * ((uchar(packet.at(offset + 2)) << 8) | uchar(packet.at(offset + 3)));
            // Sources and extension may reach past the packet's end, so the size is checked again
            // before the payload is read.
            if (packet.size() < offset + 2)
                continue;
            const int type = packet.at(offset) & 0x1F;
            const int inner = packet.at(offset + 1) & 0x1F;
            // SPS, IDR, an aggregate starting with SPS, or the first fragment of an IDR.
            if (type == 7 || type == 5 ||
                (type == 24 && packet.size() >= offset + 4 &&
                 (packet.at(offset + 3) & 0x1F) == 7) ||
                (type == 28 && inner == 5 && (packet.at(offset + 1) & 0x80)))
                return true;
        }
        m_rtp.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
    }
    *error =
        packets
            ? QStringLiteral("%1 RTP packets but no key frame in %2 ms").arg(packets).arg(timeoutMs)
            : QStringLiteral("no RTP in %1 ms").arg(timeoutMs);
    return false;
}

// Returns a waiting packet at once, otherwise waits up to timeoutMs; an empty array means none
// came.
QByteArray RtspSession::nextPacket(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_rtp.hasPendingDatagrams() && !deadline.hasExpired())
        m_rtp.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
    return m_rtp.hasPendingDatagrams() ? m_rtp.receiveDatagram().data() : QByteArray();
}

// Needs a session from open(), whose URL and id it sends.
int RtspSession::command(const QByteArray &method, int timeoutMs, QString *error)
{
    return request(method, m_url, "Session: " + m_session + "\r\n", QDeadlineTimer(timeoutMs),
                   error);
}

// Runs for the full time and also counts packets that were queued before the call.
void RtspSession::countPackets(int ms, int *rtp, int *rtcp)
{
    *rtp = *rtcp = 0;
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        for (auto [socket, count] : {std::pair{&m_rtp, rtp}, std::pair{&m_rtcp, rtcp}}) {
            while (socket->hasPendingDatagrams()) {
                socket->receiveDatagram();
                ++*count;
            }
        }
        // Both sockets: wait on one, briefly, and look at both again.
        m_rtp.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 20)));
    }
}

void RtspSession::close()
{
    // Without a session id there is nothing to tear down, so a second close() sends nothing.
    if (m_tcp.state() == QAbstractSocket::ConnectedState && !m_session.isEmpty()) {
        m_tcp.write("TEARDOWN " + m_url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(++m_cseq) +
                    "\r\nSession: " + m_session + "\r\n\r\n");
        // abort() discards unsent data, so the TEARDOWN has to be pushed out first; its answer
        // isn't awaited.
        m_tcp.flush();
    }
    m_tcp.abort();
    m_rtp.close();
    m_rtcp.close();
    m_session.clear();
    m_cseq = 0;
}
