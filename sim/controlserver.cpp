/*
 * Accepts control connections and decides what becomes of each one. Normally incomingConnection()
 * wraps the descriptor in a QTcpSocket and hands it to a ControlConnection, which lives until it
 * emits finished(). With noRead the bare descriptor is parked in m_unread instead, and this class
 * must close it itself. m_count numbers connections for the log, refused ones included, while
 * m_open counts only those handed to a ControlConnection.
 */
#include "controlserver.h"

#include "controlconnection.h"
#include "eventlog.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString peerOf(qintptr descriptor)
{
    sockaddr_storage storage{};
    // getpeername() needs the buffer's size on entry and overwrites it with the address's length.
    socklen_t length = sizeof storage;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return QStringLiteral("?");
    QHostAddress address(reinterpret_cast<sockaddr *>(&storage));
    quint16 port = 0;
    if (storage.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    else if (storage.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

ControlServer::ControlServer(const SimOptions &options, CameraModel *model, EventLog *log,
                             QObject *parent)
    : QTcpServer(parent)
    , m_options(options)
    , m_model(model)
    , m_log(log)
{
}

ControlServer::~ControlServer()
{
    for (qintptr fd : m_unread)
        ::close(int(fd));
}

void ControlServer::incomingConnection(qintptr descriptor)
{
    const int number = ++m_count;
    const QString peer = peerOf(descriptor);
    // Comes before a QTcpSocket exists, as that could read from the descriptor. Held connections
    // do not count for the one-controller limit.
    if (m_options.noRead) {
        holdUnread(number, descriptor, peer);
        return;
    }
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        m_log->line(QStringLiteral("close %1 cannot take the connection: %2")
                        .arg(number)
                        .arg(socket->errorString()));
        delete socket;
        ::close(int(descriptor));
        return;
    }
    m_log->line(QStringLiteral("accept %1 %2").arg(number).arg(peer));
    if (m_options.oneController && m_open > 0) {
        m_log->line(QStringLiteral("close %1 busy: one control connection at a time "
                                   "(--one-controller)")
                        .arg(number));
        socket->abort();
        delete socket;
        return;
    }
    ++m_open;
    auto *connection = new ControlConnection(number, socket, m_model, m_log, m_options, this);
    // finished() is emitted from the connection's own slots, some of them called by its socket, so
    // deletion has to wait for the event loop.
    connect(connection, &ControlConnection::finished, connection, &QObject::deleteLater);
    connect(connection, &ControlConnection::finished, this, [this] { --m_open; });
}

void ControlServer::holdUnread(int number, qintptr descriptor, const QString &peer)
{
    m_log->line(QStringLiteral("accept %1 %2 (--no-read: never reading)").arg(number).arg(peer));
    m_unread.append(descriptor);
    if (m_options.closeAfterMs >= 0) {
        QTimer::singleShot(m_options.closeAfterMs, this, [this, number, descriptor] {
            // The list tells which descriptors are still ours to close; the destructor closes
            // those left in it.
            if (!m_unread.removeOne(descriptor))
                return;
            ::close(int(descriptor));
            m_log->line(QStringLiteral("close %1 after %2 ms (--close-after)")
                            .arg(number)
                            .arg(m_options.closeAfterMs));
        });
    }
}
