/*
 * Accepts the tools' connections on a local server, cuts what they send into lines and emits the
 * parsed messages. A Peer per socket keeps the unfinished line and the last known state;
 * readFrom() updates that state before it emits, and forget() uses it when a socket closes to emit
 * the endings the tool did not tell itself. Slots may close sockets during an emit, so entries of
 * m_peers are looked up again afterwards.
 */
#include "linklistener.h"

#include "sessionchannel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

// How long another Focus Check's channel has to answer before its socket counts as stale.
const int ProbeMs = 1000;

} // namespace

LinkListener::LinkListener(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    qRegisterMetaType<LinkMessage>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &LinkListener::onNewConnection);
}

LinkListener::~LinkListener()
{
    // The tools' sockets go with the server, their closing told to nobody.
    const auto sockets = m_peers.keys();
    m_peers.clear();
    for (QLocalSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
}

bool LinkListener::listen(const QString &name)
{
    {
        // The probe is dropped at the end of this block. A listener that answers sees it come and
        // go without a hello, which leaves its toolCount() unchanged and emits nothing.
        QLocalSocket other;
        other.connectToServer(name);
        if (other.waitForConnected(ProbeMs)) {
            m_error = QStringLiteral("another Quillmera Focus Check follows the tool in this "
                                     "desktop session");
            return false;
        }
    }
    // Nobody answers: what is there is left from a program that ended without closing it.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

bool LinkListener::isListening() const
{
    return m_server->isListening();
}

int LinkListener::toolCount() const
{
    int count = 0;
    for (const Peer &peer : m_peers)
        count += peer.hello ? 1 : 0;
    return count;
}

void LinkListener::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!SessionChannel::peerIsOwnUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_peers.insert(socket, Peer());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
        // Data that came before readyRead was connected would otherwise wait until more arrives.
        readFrom(socket);
    }
}

void LinkListener::readFrom(QLocalSocket *socket)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    if (socket->isOpen())
        it->pending += socket->readAll();
    int newline;
    while ((newline = it->pending.indexOf('\n')) >= 0) {
        const QByteArray line = it->pending.left(newline);
        // Cut off before the emit, so a nested call cannot handle the line twice. With A, a
        // newline and B pending, A is handled and B waits for its own newline.
        it->pending.remove(0, newline + 1);
        const LinkMessage message = LinkMessage::fromLine(line);
        switch (message.kind) {
        case LinkMessage::Kind::Unknown:
            // Goes on with the while loop, past the emit.
            continue;
        case LinkMessage::Kind::Hello:
            it->hello = true;
            it->camera = message.camera;
            it->calibrating = message.calibrating;
            break;
        case LinkMessage::Kind::Connected:
            it->camera = message.camera;
            break;
        case LinkMessage::Kind::Disconnected:
            it->camera.clear();
            it->calibrating = false;
            break;
        case LinkMessage::Kind::CalibrationStarted:
            it->calibrating = true;
            break;
        case LinkMessage::Kind::CalibrationCompleted:
        case LinkMessage::Kind::CalibrationRefused:
        case LinkMessage::Kind::LinkLost:
            it->calibrating = false;
            break;
        case LinkMessage::Kind::Windows:
            break;
        }
        emit messageReceived(message);
        // A slot may have closed the channel meanwhile.
        it = m_peers.find(socket);
        if (it == m_peers.end())
            return;
    }
    // Whole lines are cut off by now, so this measures a single unfinished one.
    if (it->pending.size() > LinkMessage::MaxLineLength) {
        // No line of this channel is that long: not a tool.
        socket->abort();
    }
}

void LinkListener::forget(QLocalSocket *socket)
{
    // What it said last comes before its going.
    readFrom(socket);
    const auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    // Copied and erased before the emits, so a slot that asks toolCount() no longer counts this
    // tool and a second forget() finds nothing.
    const Peer peer = *it;
    m_peers.erase(it);
    socket->deleteLater();
    // LinkLost goes first, as when the tool tells it itself: a peer lost while calibrating with a
    // camera gives two messages, an idle one with a camera only the second, an idle one without a
    // camera none.
    if (peer.calibrating) {
        LinkMessage lost;
        lost.kind = LinkMessage::Kind::LinkLost;
        lost.camera = peer.camera;
        emit messageReceived(lost);
    }
    if (!peer.camera.isEmpty()) {
        LinkMessage gone;
        gone.kind = LinkMessage::Kind::Disconnected;
        gone.camera = peer.camera;
        emit messageReceived(gone);
    }
}
