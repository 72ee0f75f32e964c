/*
 * Relays RTSP between clients and a server, rewriting the UDP ports in the requests so that the
 * server's RTP ends in two sockets that discard it. listen() has to succeed first, as it binds the
 * ports that forwardRequests() writes into the requests. Each client gets its own connection to
 * the server and its own buffer. Requests are cut into whole messages before they go on, while
 * replies are copied as they come.
 */
#include "rtspproxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {
const quint16 RtspPort = 554;
} // namespace

RtspProxy::RtspProxy(const QString &address, const QString &serverAddress)
    : m_address(address)
    , m_serverAddress(serverAddress)
    , m_listener(new QTcpServer(this))
    , m_sink(new QUdpSocket(this))
    , m_sinkRtcp(new QUdpSocket(this))
{
    connect(m_listener, &QTcpServer::newConnection, this, &RtspProxy::onNewConnection);
    // Read and drop, so nothing piles up.
    for (QUdpSocket *sink : {m_sink, m_sinkRtcp})
        connect(sink, &QUdpSocket::readyRead, sink, [sink] {
            char byte;
            // Reading one byte discards the rest of the datagram.
            while (sink->hasPendingDatagrams())
                sink->readDatagram(&byte, 1);
        });
}

RtspProxy::~RtspProxy() = default;

bool RtspProxy::listen()
{
    if (!m_listener->listen(QHostAddress(m_address), RtspPort)) {
        m_error = QStringLiteral("cannot listen on %1:%2: %3")
                      .arg(m_address)
                      .arg(RtspPort)
                      .arg(m_listener->errorString());
        return false;
    }
    // RTP needs an even port with RTCP on the next one.
    for (quint16 port = 41000; port < 42000; port += 2) {
        if (m_sink->bind(QHostAddress(m_address), port)) {
            if (m_sinkRtcp->bind(QHostAddress(m_address), port + 1))
                return true;
            // Frees the first socket for the next pair: if 41001 is taken, 41000 is given up and
            // 41002 tried.
            m_sink->close();
        }
    }
    m_error = QStringLiteral("no free UDP port pair on %1").arg(m_address);
    return false;
}

QString RtspProxy::url() const
{
    return QStringLiteral("rtsp://%1/1").arg(m_address);
}

void RtspProxy::onNewConnection()
{
    while (QTcpSocket *client = m_listener->nextPendingConnection()) {
        // Not the client's child: what the client sent last (its TEARDOWN) must still go out
        // after the client has gone.
        auto *server = new QTcpSocket(this);
        // From our own address, so the server sends its RTP here, to the sink.
        server->bind(QHostAddress(m_address));
        server->connectToHost(QHostAddress(m_serverAddress), RtspPort);
        // Shared by the two handlers below, and freed when the last of them goes.
        auto buffer = QSharedPointer<QByteArray>::create();
        connect(client, &QTcpSocket::readyRead, this,
                [this, client, server, buffer] { forwardRequests(client, server, *buffer); });
        // The client may send before the server is connected. Those bytes wait in the buffer, and
        // this call sends them on.
        connect(server, &QTcpSocket::connected, this,
                [this, client, server, buffer] { forwardRequests(client, server, *buffer); });
        connect(server, &QTcpSocket::readyRead, client,
                [client, server] { client->write(server->readAll()); });
        connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(server, &QTcpSocket::disconnected, server, &QObject::deleteLater);
    }
}

void RtspProxy::forwardRequests(QTcpSocket *client, QTcpSocket *server, QByteArray &buffer)
{
    // Read before the state check, so early requests are kept.
    buffer += client->readAll();
    if (server->state() != QAbstractSocket::ConnectedState)
        return;
    const QRegularExpression portRe(QStringLiteral("client_port=\\d+-\\d+"));
    const QRegularExpression transportRe(QStringLiteral("(?im)^Transport:\\s*(.*?)\\r$"));
    const QRegularExpression lengthRe(QStringLiteral("(?im)^Content-Length:\\s*(\\d+)"));
    // One read may bring several messages or part of one; an incomplete one stays in the buffer
    // for the next call.
    for (;;) {
        if (buffer.startsWith('$')) {
            if (buffer.size() < 4)
                return;
            // An interleaved packet: '$', a channel byte and a two-byte length, high byte first.
            // Length bytes 0 and 28 make 32 bytes with the header.
            const int length = 4 + ((quint8(buffer[2]) << 8) | quint8(buffer[3]));
            if (buffer.size() < length)
                return;
            server->write(buffer.left(length));
            buffer.remove(0, length);
            continue;
        }
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QString head = QString::fromLatin1(buffer.left(end + 4));
        // Without a Content-Length the capture is empty and toInt() gives 0, so the message ends
        // at the blank line.
        const int body = lengthRe.match(head).captured(1).toInt();
        if (buffer.size() < end + 4 + body)
            return;
        const QByteArray rest = buffer.mid(end + 4, body);
        buffer.remove(0, end + 4 + body);
        // Noted before the ports are replaced, so the list holds what the client asked for.
        if (head.startsWith(QLatin1String("SETUP ")))
            m_transports << transportRe.match(head).captured(1);
        // A request for interleaved transport has no client_port and passes unchanged. Only the
        // head is edited, so Content-Length still fits the body.
        head.replace(portRe, QStringLiteral("client_port=%1-%2")
                                 .arg(m_sink->localPort())
                                 .arg(m_sinkRtcp->localPort()));
        server->write(head.toLatin1() + rest);
    }
}
