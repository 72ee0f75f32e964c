/*
 * Talks to one TCP client of the camera. Bytes read in onReadyRead() are cut into frames by the
 * ViscaFramer, handleFrame() decodes them, and replies leave through send(), which also logs them.
 * Inquiries are answered straight from the model, while commands go through runCommand(), which
 * picks one of two reply sockets, sends the ACK and runs the action. Home and calibration stay in
 * m_sockets until a signal of the CameraModel leads to complete() or cancelled(), or the client
 * cancels them. A timed close and a flood of bytes can run beside this. Once m_closed is set,
 * send() drops replies.
 */
#include "controlconnection.h"

#include "cameramodel.h"
#include "eventlog.h"
#include "simoptions.h"

#include <QTcpSocket>

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Widened without sign: where char is signed, 0xFF would otherwise come out as -1 and not equal
// the terminator. The index must lie inside the frame.
int at(const QByteArray &frame, int i)
{
    return static_cast<unsigned char>(frame.at(i));
}

QString hex4(int value)
{
    return QStringLiteral("0x") +
           QString::number(value & 0xFFFF, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// 16 bits as four nibbles 0p 0q 0r 0s.
QByteArray nibbles(int value)
{
    // The mask turns negative positions into two's complement: zoom 0x4000 becomes 04 00 00 00,
    // and pan -0x0990 is 0xF670, sent as 0F 06 07 00.
    const int v = value & 0xFFFF;
    return bytes({(v >> 12) & 15, (v >> 8) & 15, (v >> 4) & 15, v & 15});
}

// A chunk is added only while fewer than FloodQueue bytes wait in the socket, so memory use stays
// bounded however large the flood is.
constexpr qint64 FloodChunk = 64 * 1024;
constexpr qint64 FloodQueue = 256 * 1024;

} // namespace

ControlConnection::ControlConnection(int number, QTcpSocket *socket, CameraModel *model,
                                     EventLog *log, const SimOptions &options, QObject *parent)
    : QObject(parent)
    , m_number(number)
    , m_socket(socket)
    , m_model(model)
    , m_log(log)
    , m_notExecutable(options.notExecutable)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &ControlConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &ControlConnection::onDisconnected);
    // The model is shared between connections and its signals reach them all, so complete() and
    // cancelled() answer only for sockets held here.
    connect(model, &CameraModel::homeReached, this, [this] { complete(Pending::Home); });
    connect(model, &CameraModel::calibrationFinished, this,
            [this] { complete(Pending::Calibration); });
    connect(model, &CameraModel::calibrationCancelled, this,
            [this] { cancelled(Pending::Calibration); });

    if (options.closeAfterMs >= 0) {
        m_closeTimer.setSingleShot(true);
        connect(&m_closeTimer, &QTimer::timeout, this, &ControlConnection::closeByFault);
        m_closeTimer.start(options.closeAfterMs);
    }
    if (options.floodBytes > 0) {
        m_floodLeft = m_floodTotal = options.floodBytes;
        m_log->line(QStringLiteral("flood %1 start %2 bytes").arg(m_number).arg(m_floodTotal));
        connect(socket, &QTcpSocket::bytesWritten, this, &ControlConnection::floodMore);
        // bytesWritten comes only after a write, so the flood needs this first push. The zero
        // timer delays it until the event loop runs.
        QTimer::singleShot(0, this, &ControlConnection::floodMore);
    }
}

// m_floodLeft is a counter and a state: above 0 it is the number of bytes still to queue, 0 means
// no flood, -1 all queued but not yet written out, -2 the end is logged. Each bytesWritten calls
// this again to refill the queue.
void ControlConnection::floodMore()
{
    if (m_closed || !m_socket)
        return;
    // An empty queue means the system took the bytes, not that the peer read them. Going to -2
    // keeps the bytesWritten of later replies from logging this again.
    if (m_floodLeft == -1 && m_socket->bytesToWrite() == 0) {
        m_floodLeft = -2;
        m_log->line(QStringLiteral("flood %1 sent all %2 bytes").arg(m_number).arg(m_floodTotal));
    }
    if (m_floodLeft <= 0)
        return;
    // Pseudo-random bytes, made once; the peer gets them as fast as it reads.
    static const QByteArray block = [] {
        QByteArray b(int(FloodChunk), Qt::Uninitialized);
        // A xorshift generator must not start at zero, or it would yield only zeros. The fixed
        // start gives the same bytes in every run.
        quint32 x = 0x2545F491;
        for (char &c : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        return b;
    }();
    while (m_floodLeft > 0 && m_socket->bytesToWrite() < FloodQueue) {
        // The last chunk may be short: 100000 bytes are queued as 65536 and 34464.
        const qint64 n = std::min(m_floodLeft, FloodChunk);
        m_socket->write(block.constData(), n);
        m_floodLeft -= n;
    }
    if (m_floodLeft == 0) {
        m_floodLeft = -1;
        m_log->line(QStringLiteral("flood %1 queued all %2 bytes").arg(m_number).arg(m_floodTotal));
    }
}

void ControlConnection::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray chunk = m_socket->readAll();
    if (chunk.isEmpty())
        return;
    m_log->line(QStringLiteral("chunk %1 %2").arg(m_number).arg(EventLog::hex(chunk)));
    for (const ViscaFramer::Piece &piece : m_framer.feed(chunk)) {
        if (piece.frame)
            handleFrame(piece.bytes);
        else
            m_log->line(QStringLiteral("drop %1 %2  %3")
                            .arg(m_number)
                            .arg(EventLog::hex(piece.bytes), QLatin1String(piece.note)));
        if (m_closed)
            return;
    }
}

void ControlConnection::onDisconnected()
{
    if (m_closed)
        return;
    m_closed = true;
    m_closeTimer.stop();
    m_log->line(QStringLiteral("close %1 by peer").arg(m_number));
    Q_EMIT finished();
}

void ControlConnection::closeByFault()
{
    if (m_closed || !m_socket)
        return;
    // Set before abort(), which emits disconnected at once: onDisconnected() must see the flag, or
    // the close would be logged twice and finished() emitted twice.
    m_closed = true;
    m_log->line(QStringLiteral("close %1 after %2 ms (--close-after)")
                    .arg(m_number)
                    .arg(m_closeTimer.interval()));
    // Pending output must not hold the close back when the peer reads nothing.
    m_socket->abort();
    Q_EMIT finished();
}

// Replies number the sockets from 1, so this is the array index plus one, the lower one first; 0
// means both are taken.
int ControlConnection::freeSocket() const
{
    for (int i = 0; i < 2; ++i) {
        if (m_sockets[i] == Pending::None)
            return i + 1;
    }
    return 0;
}

void ControlConnection::send(const QByteArray &reply, const QString &meaning)
{
    if (!m_socket || m_closed)
        return;
    m_socket->write(reply);
    m_log->line(QStringLiteral("send %1 %2  %3").arg(m_number).arg(EventLog::hex(reply), meaning));
}

// The loop goes on after a match because both sockets may wait for the same event: two pending
// home commands get 90 51 FF and 90 52 FF when home is reached.
void ControlConnection::complete(Pending kind)
{
    for (int i = 0; i < 2; ++i) {
        if (m_sockets[i] != kind)
            continue;
        m_sockets[i] = Pending::None;
        send(bytes({0x90, 0x51 + i, 0xFF}), QStringLiteral("completion socket %1").arg(i + 1));
    }
}

// Answers a cancellation signalled by the model. A cancel frame from this client is answered in
// handleFrame() instead, which empties the slot beforehand.
void ControlConnection::cancelled(Pending kind)
{
    for (int i = 0; i < 2; ++i) {
        if (m_sockets[i] != kind)
            continue;
        m_sockets[i] = Pending::None;
        send(bytes({0x90, 0x61 + i, 0x04, 0xFF}), QStringLiteral("cancelled socket %1").arg(i + 1));
    }
}

// A free socket is checked first, then whether the command may run. A refused command gets one
// error reply, no ACK, and its action is not called. Commands of kind None end with action() and
// never occupy a socket; they only borrow a free one's number for their replies.
void ControlConnection::runCommand(const QByteArray &frame, const QString &meaning, Pending kind,
                                   const std::function<void()> &action)
{
    m_log->line(QStringLiteral("recv %1 %2  %3").arg(m_number).arg(EventLog::hex(frame), meaning));
    const int y = freeSocket();
    if (y == 0) {
        send(bytes({0x90, 0x60, 0x03, 0xFF}), QStringLiteral("buffer full"));
        return;
    }
    // Power commands must pass in standby, or the camera could not be switched on again. Frames
    // passed in here have at least five bytes, so index 3 exists.
    const bool powerCommand = at(frame, 1) == 0x01 && at(frame, 2) == 0x04 && at(frame, 3) == 0x00;
    // Another connection may have started the calibration, so this connection's own sockets cannot
    // tell.
    const bool busy = kind == Pending::Calibration && m_model->calibrating();
    if (m_notExecutable || (!m_model->powered() && !powerCommand) || busy) {
        send(bytes({0x90, 0x60 + y, 0x41, 0xFF}),
             QStringLiteral("not executable socket %1").arg(y));
        return;
    }
    // The socket is taken before the action runs: an action that is done at once (home when
    // already home) completes through it right away.
    m_sockets[y - 1] = kind;
    // The ACK must precede action(), or a completion sent from within it would reach the client
    // first.
    send(bytes({0x90, 0x40 + y, 0xFF}), QStringLiteral("ACK socket %1").arg(y));
    action();
    // Zoom stop with both sockets free thus yields 90 41 FF and then 90 51 FF. The other kinds get
    // their completion from complete().
    if (kind == Pending::None)
        send(bytes({0x90, 0x50 + y, 0xFF}), QStringLiteral("completion socket %1").arg(y));
}

// The first match answers and returns, so the order counts. The address is checked before the
// length: 82 FF gets no reply, while 81 FF is a syntax error. The frame must hold at least one
// byte.
void ControlConnection::handleFrame(const QByteArray &frame)
{
    const int n = frame.size();
    const int header = at(frame, 0);
    auto syntaxError = [&](const QString &why) {
        m_log->line(QStringLiteral("recv %1 %2  %3").arg(m_number).arg(EventLog::hex(frame), why));
        send(bytes({0x90, 0x60, 0x02, 0xFF}), QStringLiteral("syntax error"));
    };
    if (at(frame, n - 1) != 0xFF) {
        syntaxError(QStringLiteral("malformed: no terminator within %1 bytes")
                        .arg(ViscaFramer::MaxFrameLength));
        return;
    }
    if (header == 0x88) {
        handleBroadcast(frame);
        return;
    }
    if (header != 0x81) {
        m_log->line(QStringLiteral("recv %1 %2  for camera %3, not this one (no reply)")
                        .arg(m_number)
                        .arg(EventLog::hex(frame))
                        .arg(header & 7));
        return;
    }
    if (n < 3) {
        syntaxError(QStringLiteral("malformed: empty frame"));
        return;
    }
    // The bytes between header and terminator.
    const QByteArray body = frame.mid(1, n - 2);
    auto is = [&](std::initializer_list<int> expected) { return body == bytes(expected); };
    CameraModel *model = m_model;

    // Cancel: 8x 2y FF.
    if (body.size() == 1 && (at(body, 0) & 0xF0) == 0x20) {
        // 81 21 FF cancels socket 1. Cancel bypasses runCommand(), so it works with both sockets
        // taken and in standby.
        const int y = at(body, 0) & 0x0F;
        if (y < 1 || y > 2) {
            syntaxError(QStringLiteral("cancel of socket %1, which does not exist").arg(y));
            return;
        }
        m_log->line(QStringLiteral("recv %1 %2  cancel socket %3")
                        .arg(m_number)
                        .arg(EventLog::hex(frame))
                        .arg(y));
        const Pending kind = m_sockets[y - 1];
        if (kind == Pending::None) {
            send(bytes({0x90, 0x60 + y, 0x05, 0xFF}), QStringLiteral("no socket %1").arg(y));
            return;
        }
        // Emptied before the model is told, so that a calibrationCancelled signal raised by the
        // call finds nothing here and no second reply goes out.
        m_sockets[y - 1] = Pending::None;
        send(bytes({0x90, 0x60 + y, 0x04, 0xFF}), QStringLiteral("cancelled socket %1").arg(y));
        if (kind == Pending::Calibration)
            model->cancelCalibration();
        else if (kind == Pending::Home)
            model->stopPanTilt();
        return;
    }

    // Inquiries: answered at once, in any power state and any fault mode.
    auto inquiry = [&](const QString &meaning, const QByteArray &reply, const QString &answer) {
        m_log->line(
            QStringLiteral("recv %1 %2  %3").arg(m_number).arg(EventLog::hex(frame), meaning));
        send(reply, answer);
    };
    if (is({0x09, 0x04, 0x00})) {
        const bool on = model->powered();
        inquiry(QStringLiteral("inquiry power"), bytes({0x90, 0x50, on ? 0x02 : 0x03, 0xFF}),
                on ? QStringLiteral("power on") : QStringLiteral("power off (standby)"));
        return;
    }
    if (is({0x09, 0x04, 0x47})) {
        // Read once, so reply and log agree even while the zoom moves. Position 0x4000 is answered
        // with 90 50 04 00 00 00 FF.
        const int pos = model->zoomPosition();
        inquiry(QStringLiteral("inquiry zoom position"),
                bytes({0x90, 0x50}) + nibbles(pos) + bytes({0xFF}),
                QStringLiteral("zoom position %1").arg(hex4(pos)));
        return;
    }
    if (is({0x09, 0x06, 0x12})) {
        const int pan = model->pan(), tilt = model->tilt();
        inquiry(QStringLiteral("inquiry pan-tilt position"),
                bytes({0x90, 0x50}) + nibbles(pan) + nibbles(tilt) + bytes({0xFF}),
                QStringLiteral("pan %1 tilt %2").arg(hex4(pan), hex4(tilt)));
        return;
    }
    if (is({0x01, 0x00, 0x01})) {
        inquiry(QStringLiteral("IF clear"), bytes({0x90, 0x50, 0xFF}), QStringLiteral("done"));
        return;
    }

    // Commands.
    if (is({0x01, 0x06, 0x04}) || is({0x01, 0x06, 0x05})) {
        const bool reset = at(body, 2) == 0x05;
        runCommand(frame, reset ? QStringLiteral("pan-tilt reset") : QStringLiteral("home"),
                   Pending::Home, [model] { model->home(); });
        return;
    }
    if (body.size() == 4 && at(body, 0) == 0x01 && at(body, 1) == 0x04 && at(body, 2) == 0x07) {
        const int p = at(body, 3);
        // Direction 2 marks a parameter that no branch accepted; speed 3 is for the standard
        // forms, which carry none. 0x25 is tele at speed 5, but 0x3A asks for speed 10, so
        // direction stays 2 and a syntax error follows.
        int direction = 2, speed = 3;
        QString meaning;
        if (p == 0x00) {
            direction = 0;
            meaning = QStringLiteral("zoom stop");
        } else if (p == 0x02 || p == 0x03) {
            direction = p == 0x02 ? 1 : -1;
            meaning = p == 0x02 ? QStringLiteral("zoom tele (standard)")
                                : QStringLiteral("zoom wide (standard)");
        } else if ((p & 0xF0) == 0x20 || (p & 0xF0) == 0x30) {
            speed = p & 0x0F;
            if (speed <= 7) {
                direction = (p & 0xF0) == 0x20 ? 1 : -1;
                meaning = QStringLiteral("zoom %1 (speed %2)")
                              .arg(direction > 0 ? QStringLiteral("tele") : QStringLiteral("wide"))
                              .arg(speed);
            }
        }
        if (direction == 2) {
            syntaxError(
                QStringLiteral("zoom with bad parameter 0x%1")
                    .arg(QString::number(p, 16).rightJustified(2, QLatin1Char('0')).toUpper()));
            return;
        }
        runCommand(frame, meaning, Pending::None,
                   [model, direction, speed] { model->zoom(direction, speed); });
        return;
    }
    if (is({0x0A, 0x01, 0x03, 0x12})) {
        // The result of startCalibration() can be ignored here because runCommand() refuses the
        // command while a calibration is running.
        runCommand(frame, QStringLiteral("focus calibration"), Pending::Calibration,
                   [model] { model->startCalibration(); });
        return;
    }
    if (is({0x01, 0x04, 0x00, 0x02}) || is({0x01, 0x04, 0x00, 0x03})) {
        const bool on = at(body, 3) == 0x02;
        runCommand(frame, on ? QStringLiteral("power on") : QStringLiteral("power off"),
                   Pending::None, [model, on] { model->setPower(on); });
        return;
    }
    if (body.size() == 7 && at(body, 0) == 0x01 && at(body, 1) == 0x06 && at(body, 2) == 0x01) {
        const int vv = at(body, 3), ww = at(body, 4), x = at(body, 5), y = at(body, 6);
        // The speeds must be in range even for a stop, where both direction bytes are 3.
        if (vv < 1 || vv > 0x18 || ww < 1 || ww > 0x14 || x < 1 || x > 3 || y < 1 || y > 3) {
            syntaxError(QStringLiteral("pan-tilt drive with bad parameters"));
            return;
        }
        // On the wire 1 is left or up, 2 right or down and 3 stop, while the model takes signs
        // with right and up positive.
        const int panDir = x == 1 ? -1 : x == 2 ? 1 : 0;
        const int tiltDir = y == 1 ? 1 : y == 2 ? -1 : 0;
        static const char *const panNames[] = {"", "left", "right", ""};
        static const char *const tiltNames[] = {"", "up", "down", ""};
        QString way = QString::fromLatin1(tiltNames[y]);
        if (panNames[x][0])
            way = way.isEmpty() ? QString::fromLatin1(panNames[x])
                                : QString::fromLatin1(panNames[x]) + QLatin1Char('-') + way;
        const QString meaning =
            panDir == 0 && tiltDir == 0
                ? QStringLiteral("pan-tilt stop")
                : QStringLiteral("pan-tilt drive %1 (pan speed %2, tilt speed %3)")
                      .arg(way)
                      .arg(vv)
                      .arg(ww);
        runCommand(frame, meaning, Pending::None, [model, panDir, tiltDir, vv, ww] {
            model->panTiltDrive(panDir, tiltDir, vv, ww);
        });
        return;
    }
    // A known command with the wrong length ends here too. The reply carries socket number 0
    // because none was assigned.
    syntaxError(QStringLiteral("unknown command"));
}

// Broadcasts bypass runCommand(), so they need neither a free socket nor power.
void ControlConnection::handleBroadcast(const QByteArray &frame)
{
    const QByteArray body = frame.mid(1, frame.size() - 2);
    auto reply = [&](const QString &meaning, const QByteArray &answer, const QString &what) {
        m_log->line(
            QStringLiteral("recv %1 %2  %3").arg(m_number).arg(EventLog::hex(frame), meaning));
        send(answer, what);
    };
    if (body == bytes({0x30, 0x01})) {
        // This camera takes address 1 and passes the next one on.
        reply(QStringLiteral("address set"), bytes({0x88, 0x30, 0x02, 0xFF}),
              QStringLiteral("address set: next is 2"));
    } else if (body == bytes({0x01, 0x00, 0x01})) {
        reply(QStringLiteral("IF clear (broadcast)"), frame, QStringLiteral("IF clear done"));
    } else {
        m_log->line(QStringLiteral("recv %1 %2  unknown broadcast")
                        .arg(m_number)
                        .arg(EventLog::hex(frame)));
        send(bytes({0x90, 0x60, 0x02, 0xFF}), QStringLiteral("syntax error"));
    }
}
