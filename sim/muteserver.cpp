/*
 * Keeps accepted connections open while discarding their bytes unanswered, and logs each one's
 * arrival and its closing by the peer under a running number.
 */
#include "muteserver.h"

#include "eventlog.h"

#include <QTcpSocket>

MuteServer::MuteServer(EventLog *log, QObject *parent)
    : QTcpServer(parent)
    , m_log(log)
{
    connect(this, &QTcpServer::newConnection, this, &MuteServer::onNewConnection);
}

void MuteServer::onNewConnection()
{
    // One newConnection may stand for several waiting sockets, so the queue is emptied each time.
    while (QTcpSocket *socket = nextPendingConnection()) {
        const int number = ++m_count;
        m_log->line(QStringLiteral("rtsp mute %1 accept %2:%3 (never answering)")
                        .arg(number)
                        .arg(socket->peerAddress().toString())
                        .arg(socket->peerPort()));
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, number] {
            m_log->line(QStringLiteral("rtsp mute %1 closed by peer").arg(number));
            // Deferred, because this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }
}
