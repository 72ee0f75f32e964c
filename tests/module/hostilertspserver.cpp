#include "hostilertspserver.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <sys/socket.h>

namespace {

const quint16 RtspPort = 554;

// Parameter sets of a 640x360 H.264 baseline stream.
const char H264Fmtp[] = "packetization-mode=1;profile-level-id=42c01e;"
                        "sprop-parameter-sets=Z0LAHtoCgL/lwFqDAwNSgAAAAwCAAAAZR4sXUA==,aM48gA==";

QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

HostileRtspServer::HostileRtspServer(const QString &address, Fault fault, Media media, Rtp rtp,
                                     bool refuseUdp, quint32 seed)
    : m_address(address)
    , m_fault(fault)
    , m_media(media)
    , m_rtp(rtp)
    , m_refuseUdp(refuseUdp)
    , m_random(seed)
    , m_server(new QTcpServer(this))
    , m_udp(new QUdpSocket(this))
{
    for (int i = 0; i < trackCount(); ++i)
        m_tracks.append(Track());
    connect(m_server, &QTcpServer::newConnection, this, &HostileRtspServer::onNewConnection);
    m_rtpTimer.setInterval(5);
    connect(&m_rtpTimer, &QTimer::timeout, this, &HostileRtspServer::sendRtp);
}

HostileRtspServer::~HostileRtspServer() = default;

bool HostileRtspServer::listen()
{
    if (!m_server->listen(QHostAddress(m_address), RtspPort)) {
        m_error = QStringLiteral("cannot listen on %1:%2: %3")
                      .arg(m_address)
                      .arg(RtspPort)
                      .arg(m_server->errorString());
        return false;
    }
    if (m_fault == Fault::StopReadingAfterPlay) {
        // Accepted connections inherit it, window included.
        const int size = 2048;
        ::setsockopt(int(m_server->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    if (!m_udp->bind(QHostAddress(m_address), 0)) {
        m_error = QStringLiteral("cannot bind UDP on %1: %2").arg(m_address, m_udp->errorString());
        return false;
    }
    return true;
}

QString HostileRtspServer::url() const
{
    return QStringLiteral("rtsp://%1/1").arg(m_address);
}

int HostileRtspServer::trackCount() const
{
    return m_media == Media::H264AndAac || m_media == Media::H264AndMetadata ? 2 : 1;
}

HostileRtspServer::Media HostileRtspServer::trackMedia(int track) const
{
    if (m_media == Media::H264AndAac)
        return track == 0 ? Media::H264 : Media::Aac;
    if (m_media == Media::H264AndMetadata)
        return track == 0 ? Media::H264 : Media::Metadata;
    return m_media;
}

void HostileRtspServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            for (Track &track : m_tracks)
                if (track.connection == socket)
                    track.connection = nullptr;
            socket->deleteLater();
        });
    }
}

QByteArray HostileRtspServer::sessionHeader() const
{
    if (m_fault == Fault::StopReadingAfterPlay)
        return "Session: 4711" + QByteArray(400, 'x') + ";timeout=1\r\n";
    return "Session: 4711;timeout=60\r\n";
}

void HostileRtspServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        // RTCP or other interleaved data from the client.
        if (buffer.startsWith('$')) {
            if (buffer.size() < 4)
                return;
            const int length = (quint8(buffer[2]) << 8) | quint8(buffer[3]);
            if (buffer.size() < 4 + length)
                return;
            buffer.remove(0, 4 + length);
            continue;
        }
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end + 2);
        const int bodyLength = headerValue(head, "Content-Length").toInt();
        if (buffer.size() < end + 4 + bodyLength)
            return;
        buffer.remove(0, end + 4 + bodyLength);
        handle(socket, head);
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void HostileRtspServer::handle(QTcpSocket *socket, const QByteArray &head)
{
    m_requests << QString::fromLatin1(head);
    const QByteArray method = head.left(head.indexOf(' '));
    const QByteArray cseq = headerValue(head, "CSeq");

    const bool closeNow = (m_fault == Fault::CloseOnOptions && method == "OPTIONS") ||
                          (m_fault == Fault::CloseOnDescribe && method == "DESCRIBE") ||
                          (m_fault == Fault::CloseOnSetup && method == "SETUP") ||
                          (m_fault == Fault::CloseOnPlay && method == "PLAY");
    if (closeNow) {
        socket->disconnectFromHost();
        return;
    }
    if (m_fault == Fault::GarbageStatusLine) {
        socket->write("HELLO CAMERA 42 banana\r\nCSeq: " + cseq + "\r\n\r\n");
        return;
    }
    if (m_fault == Fault::BinaryReply) {
        socket->write(randomBytes(64 * 1024));
        return;
    }
    if (m_fault == Fault::EndlessStatusLine) {
        socket->write("RTSP/1.0 200 " + QByteArray(1024 * 1024, 'A'));
        return;
    }
    if (m_fault == Fault::RequireBasicAuth) {
        if (headerValue(head, "Authorization").isEmpty())
            reply(socket, cseq, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"camera\"\r\n");
        else
            reply(socket, cseq, "404 Not Found");
        return;
    }

    if (method == "OPTIONS") {
        reply(socket, cseq, "200 OK",
              "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n");
    } else if (method == "DESCRIBE") {
        const QByteArray body = sdp();
        // A long base makes every keep-alive long.
        const QByteArray base =
            "Content-Base: " + url().toLatin1() + "/" +
            (m_fault == Fault::StopReadingAfterPlay ? QByteArray(3000, 'x') + "/" : QByteArray()) +
            "\r\n";
        const QByteArray type = "Content-Type: application/sdp\r\n";
        QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (m_fault == Fault::ShortContentLength)
            length = "Content-Length: 20\r\n";
        else if (m_fault == Fault::LongContentLength)
            length = "Content-Length: " + QByteArray::number(body.size() + 5000) + "\r\n";
        else if (m_fault == Fault::NegativeContentLength)
            length = "Content-Length: -1\r\n";
        else if (m_fault == Fault::HugeContentLength)
            length = "Content-Length: 99999999999\r\n";
        if (m_fault == Fault::GiantSdp) {
            socket->write("RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n" + base + type +
                          "Content-Length: 2000000000\r\n\r\n" + body);
            // Whatever the client reads, as fast as it reads it.
            connect(socket, &QTcpSocket::bytesWritten, this,
                    [this, socket] { feedGiantBody(socket); });
            feedGiantBody(socket);
            return;
        }
        socket->write("RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n" + base + type + length + "\r\n" +
                      body);
    } else if (method == "SETUP") {
        const QByteArray target = head.split(' ').value(1);
        const QRegularExpression trackRe(QStringLiteral("track(\\d+)$"));
        const int index = trackRe.match(QString::fromLatin1(target)).captured(1).toInt() - 1;
        // Sections past the tracks that carry RTP (the many-streams SDP) are set up and stay
        // silent.
        Track spare;
        Track &track = index >= 0 && index < m_tracks.size() ? m_tracks[index] : spare;
        track.peer = socket->peerAddress();
        const QByteArray transport = headerValue(head, "Transport");
        const QRegularExpression portRe(QStringLiteral("client_port=(\\d+)-(\\d+)"));
        const QRegularExpression channelRe(QStringLiteral("interleaved=(\\d+)-(\\d+)"));
        if (transport.contains("TCP")) {
            const auto m = channelRe.match(QString::fromLatin1(transport));
            track.channel = m.hasMatch() ? m.captured(1).toInt() : 0;
            track.connection = socket;
            reply(socket, cseq, "200 OK",
                  sessionHeader() + "Transport: RTP/AVP/TCP;unicast;interleaved=" +
                      QByteArray::number(track.channel) + "-" +
                      QByteArray::number(track.channel + 1) + "\r\n");
        } else if (m_refuseUdp) {
            reply(socket, cseq, "461 Unsupported Transport");
        } else {
            const auto m = portRe.match(QString::fromLatin1(transport));
            track.clientPort = m.captured(1).toInt();
            const QByteArray serverPorts = QByteArray::number(m_udp->localPort()) + "-" +
                                           QByteArray::number(m_udp->localPort() + 1);
            reply(socket, cseq, "200 OK",
                  sessionHeader() +
                      "Transport: RTP/AVP/UDP;unicast;client_port=" + m.captured(1).toLatin1() +
                      "-" + m.captured(2).toLatin1() + ";server_port=" + serverPorts + "\r\n");
        }
    } else if (method == "PLAY") {
        reply(socket, cseq, "200 OK", "Session: 4711\r\nRange: npt=now-\r\n");
        if (m_rtp != Rtp::None)
            m_rtpTimer.start();
        if (m_fault == Fault::StopReadingAfterPlay) {
            // Qt reads no further once its buffer holds this much, and nothing takes it out.
            socket->setReadBufferSize(1);
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        }
    } else if (method == "TEARDOWN") {
        reply(socket, cseq, "200 OK", "Session: 4711\r\n");
        m_rtpTimer.stop();
    } else {
        reply(socket, cseq, "200 OK", "Session: 4711\r\n");
    }
}

void HostileRtspServer::reply(QTcpSocket *socket, const QByteArray &cseq, const QByteArray &status,
                              const QByteArray &headers, const QByteArray &body)
{
    QByteArray message = "RTSP/1.0 " + status + "\r\nCSeq: " + cseq + "\r\n" + headers;
    if (!body.isEmpty())
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket->write(message + "\r\n" + body);
}

QByteArray HostileRtspServer::mediaSection(Media media, int track) const
{
    QByteArray m;
    switch (media) {
    case Media::H264:
        m = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 " + QByteArray(H264Fmtp) +
            "\r\n";
        break;
    case Media::H265:
        m = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n";
        break;
    case Media::Jpeg:
        m = "m=video 0 RTP/AVP 26\r\n";
        break;
    case Media::Aac:
        m = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\n"
            "a=fmtp:97 streamtype=5;profile-level-id=15;mode=AAC-hbr;config=1408;"
            "sizeLength=13;indexLength=3;indexDeltaLength=3\r\n";
        break;
    case Media::Pcma:
        m = "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
        break;
    case Media::Metadata:
        m = "m=application 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\n";
        break;
    case Media::H264AndAac:
    case Media::H264AndMetadata:
        break;
    }
    return m + "c=IN IP4 0.0.0.0\r\na=control:track" + QByteArray::number(track + 1) + "\r\n";
}

QByteArray HostileRtspServer::sdp() const
{
    QByteArray s = "v=0\r\no=- 1 1 IN IP4 " + m_address.toLatin1() +
                   "\r\ns=Camera\r\nt=0 0\r\na=control:*\r\na=range:npt=now-\r\n";
    if (m_fault == Fault::HugeSdp) {
        const QByteArray line = "a=x-filler:" + QByteArray(1000, 'x') + "\r\n";
        s.reserve(17 * 1024 * 1024);
        while (s.size() < 16 * 1024 * 1024)
            s += line;
    }
    for (int i = 0; i < trackCount(); ++i)
        s += mediaSection(trackMedia(i), i);
    if (m_fault == Fault::ManySdpStreams) {
        for (int i = trackCount(); i < 2000; ++i)
            s += mediaSection(Media::H264, i);
    }
    return s;
}

void HostileRtspServer::feedGiantBody(QTcpSocket *socket)
{
    static const QByteArray chunk(1 << 20, 'x');
    while (socket->state() == QAbstractSocket::ConnectedState &&
           socket->bytesToWrite() < (4 << 20) && m_bodySent < 2000000000) {
        socket->write(chunk);
        m_bodySent += chunk.size();
    }
}

QByteArray HostileRtspServer::randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(m_random.bounded(256));
    return bytes;
}

void HostileRtspServer::sendRtp()
{
    for (int i = 0; i < m_tracks.size(); ++i) {
        Track &track = m_tracks[i];
        if (track.clientPort == 0 && track.connection == nullptr)
            continue;
        const Media media = trackMedia(i);
        QByteArray packet;
        if (m_rtp == Rtp::PartOfAPicture && track.seq >= 5) {
            m_rtpTimer.stop();
            return;
        }
        if (m_rtp == Rtp::PartOfAPicture) {
            // FU-A fragments of one IDR slice, the last one never sent.
            track.seq++;
            packet = QByteArray::fromHex("80600000000003e812345678");
            packet[2] = char(track.seq >> 8);
            packet[3] = char(track.seq);
            packet += char(0x7C);
            packet += char(track.seq == 1 ? 0x85 : 0x05);
            packet += randomBytes(1200);
        } else if (m_rtp == Rtp::RandomPackets) {
            packet = randomBytes(1 + int(m_random.bounded(1400)));
        } else {
            const bool video = media == Media::H264 || media == Media::H265 || media == Media::Jpeg;
            const int type = media == Media::Jpeg       ? 26
                             : media == Media::Aac      ? 97
                             : media == Media::Pcma     ? 8
                             : media == Media::Metadata ? 107
                                                        : 96;
            track.seq++;
            track.timestamp += m_rtp == Rtp::WildTimestamps ? m_random.generate()
                               : video                      ? 450u
                               : media == Media::Pcma       ? 40u
                                                            : 80u;
            packet.resize(12);
            packet[0] = char(0x80);
            packet[1] = char(type | (m_random.bounded(4) == 0 ? 0x80 : 0));
            packet[2] = char(track.seq >> 8);
            packet[3] = char(track.seq);
            for (int b = 0; b < 4; ++b)
                packet[4 + b] = char(track.timestamp >> (24 - 8 * b));
            packet[8] = 0x12;
            packet[9] = 0x34;
            packet[10] = 0x56;
            packet[11] = char(0x78 + i);
            packet += randomBytes(1 + int(m_random.bounded(1400)));
        }
        if (track.connection) {
            QByteArray frame("$");
            frame += char(track.channel);
            frame += char(packet.size() >> 8);
            frame += char(packet.size());
            track.connection->write(frame + packet);
        } else {
            m_udp->writeDatagram(packet, track.peer, quint16(track.clientPort));
        }
        ++m_rtpSent;
    }
}
