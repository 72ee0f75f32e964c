/*
 * Turns the tracker's signals and the places of the tool's windows into LinkMessage lines on a
 * local socket. Two single-shot timers pace it: one tries a missing connection again, the other
 * gathers window events. Each new connection opens with a hello carrying the current state, so
 * what was dropped while none stood needs no replay. The signals have to be connected before the
 * first attempt, because its result comes back through them.
 */
#include "calibrationannouncer.h"

#include "calibrationtracker.h"
#include "sessionchannel.h"

#include <QApplication>
#include <QEvent>
#include <QLocalSocket>
#include <QWidget>

namespace {

// Moves and resizes come in bursts while the operator drags; one message after the burst.
const int WindowsSettleMs = 200;
// Output a listener stopped reading is not piled up without end.
const qint64 MaxBacklog = 256 * 1024;

} // namespace

CalibrationAnnouncer::CalibrationAnnouncer(PTZSocket *link, QObject *parent)
    : QObject(parent)
    , m_tracker(new CalibrationTracker(link, this))
    , m_channel(new QLocalSocket(this))
    , m_name(SessionChannel::serverName())
{
    connect(m_tracker, &CalibrationTracker::cameraConnected, this,
            [this] { tell(LinkMessage::Kind::Connected); });
    // The tracker has already cleared its camera when this arrives, so the address comes from the
    // signal; tell() would send an empty one.
    connect(m_tracker, &CalibrationTracker::cameraDisconnected, this,
            [this](const QString &camera) {
                LinkMessage message;
                message.kind = LinkMessage::Kind::Disconnected;
                message.camera = camera;
                send(message);
            });
    connect(m_tracker, &CalibrationTracker::started, this,
            [this] { tell(LinkMessage::Kind::CalibrationStarted); });
    connect(m_tracker, &CalibrationTracker::ended, this,
            [this](CalibrationTracker::Outcome outcome, const QByteArray &reply) {
                tell(outcome == CalibrationTracker::Outcome::Completed
                         ? LinkMessage::Kind::CalibrationCompleted
                     : outcome == CalibrationTracker::Outcome::Refused
                         ? LinkMessage::Kind::CalibrationRefused
                         : LinkMessage::Kind::LinkLost,
                     reply);
            });

    connect(m_channel, &QLocalSocket::connected, this, &CalibrationAnnouncer::onChannelUp);
    connect(m_channel, &QLocalSocket::disconnected, this, &CalibrationAnnouncer::onChannelDown);
    // By name: the signal is error() before Qt 5.15 and errorOccurred() from then on.
    connect(m_channel, SIGNAL(error(QLocalSocket::LocalSocketError)), this, SLOT(onChannelError()));
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &CalibrationAnnouncer::tryChannel);
    m_windowsLater.setSingleShot(true);
    m_windowsLater.setInterval(WindowsSettleMs);
    connect(&m_windowsLater, &QTimer::timeout, this, &CalibrationAnnouncer::sendWindows);
    tryChannel();
}

CalibrationAnnouncer::~CalibrationAnnouncer()
{
    // The socket is a child and is deleted only after the timers, which are members, are gone; a
    // disconnected signal from its closing would otherwise reach onChannelDown() and touch a dead
    // timer.
    m_channel->disconnect(this);
}

bool CalibrationAnnouncer::isHeard() const
{
    return m_channel->state() == QLocalSocket::ConnectedState;
}

void CalibrationAnnouncer::tryChannel()
{
    if (m_channel->state() != QLocalSocket::UnconnectedState)
        return;
    // A socket of another user's making is told nothing.
    if (!SessionChannel::serverIsOwnUsers(m_name)) {
        // No connection was attempted, so no socket signal will come to start the next try.
        m_retry.start();
        return;
    }
    m_channel->connectToServer(m_name);
}

void CalibrationAnnouncer::onChannelUp()
{
    LinkMessage hello;
    hello.kind = LinkMessage::Kind::Hello;
    hello.camera = m_tracker->camera();
    hello.calibrating = m_tracker->isCalibrating();
    hello.windows = windows();
    send(hello);
}

void CalibrationAnnouncer::onChannelError()
{
    // A failed attempt brings no disconnected signal, so the retry has to start from here; an
    // error on a standing connection is left to that signal.
    if (m_channel->state() != QLocalSocket::ConnectedState)
        onChannelDown();
}

void CalibrationAnnouncer::onChannelDown()
{
    m_channel->abort();
    if (!m_retry.isActive())
        m_retry.start();
}

void CalibrationAnnouncer::tell(LinkMessage::Kind kind, const QByteArray &reply)
{
    LinkMessage message;
    message.kind = kind;
    message.camera = m_tracker->camera();
    message.reply = reply;
    send(message);
}

void CalibrationAnnouncer::send(const LinkMessage &message)
{
    if (!isHeard())
        return;
    // Checked before the write, so the queue can pass the limit by one message. Aborting throws
    // the queue away, and the hello of the next connection brings the listener up to date.
    if (m_channel->bytesToWrite() > MaxBacklog) {
        // A listener that reads nothing any more is no listener.
        m_channel->abort();
        return;
    }
    m_channel->write(message.toLine());
    // Out now: the tool may end right after telling its link went down.
    m_channel->flush();
}

void CalibrationAnnouncer::sendWindows()
{
    LinkMessage message;
    message.kind = LinkMessage::Kind::Windows;
    message.windows = windows();
    send(message);
}

// Gathering the list also installs the event filter, so a window is followed only from the first
// call that has met it; one created later joins at the next call.
QVector<LinkMessage::Window> CalibrationAnnouncer::windows()
{
    QVector<LinkMessage::Window> list;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
            continue;
        // Followed from now on, also while hidden: it may be shown later.
        widget->removeEventFilter(this);
        widget->installEventFilter(this);
        if (!widget->isVisible())
            continue;
        list.append(
            {QString::fromLatin1(widget->metaObject()->className()), widget->frameGeometry()});
    }
    return list;
}

bool CalibrationAnnouncer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A running timer is not restarted, so a long drag is reported while it goes on: with
        // events at 0, 50 and 250 ms the messages go out at about 200 and 450 ms.
        if (isHeard() && !m_windowsLater.isActive())
            m_windowsLater.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
