#include "ptzsocket.h"

#include <QMessageBox>

namespace {
const quint16 ControlPort = 5678;
const int ConnectTimeoutMs = 5000;

const char HomeFrame[] = {'\x81', '\x01', '\x06', '\x04', '\xFF'};
const char ZoomInFrame[] = {'\x81', '\x01', '\x04', '\x07', '\x23', '\xFF'};
const char ZoomOutFrame[] = {'\x81', '\x01', '\x04', '\x07', '\x33', '\xFF'};
const char ZoomStopFrame[] = {'\x81', '\x01', '\x04', '\x07', '\x00', '\xFF'};
const char FocusCalibrationFrame[] = {'\x81', '\x0A', '\x01', '\x03', '\x12', '\xFF'};

// Replies of camera 1: 90 4y FF acknowledged on socket y, 90 5y FF completed, 90 6y EE FF error.
const unsigned char ReplyHeader = 0x90;
const int Ack = 0x40;
const int Completion = 0x50;
const int Error = 0x60;
const int CancelledError = 0x04;
// A camera that answers nothing must not make the list of unanswered frames grow for ever.
const int MaxAwaiting = 64;
} // namespace

PTZSocket::PTZSocket()
    : QTcpSocket(nullptr)
    , socket(new QTcpSocket(this))
    , ip(QStringLiteral("0.0.0.0"))
    , calibrations(0)
    , showsFailureBox(true)
{
    forgetCommands();
    connect(socket, SIGNAL(connected()), this, SLOT(onSocketConnected()));
    connect(socket, SIGNAL(disconnected()), this, SLOT(onSocketDisconnected()));
    connect(socket, SIGNAL(readyRead()), this, SLOT(onSocketReadyRead()));
}

PTZSocket::~PTZSocket()
{
    disconnectFromCamera();
    delete socket;
}

void PTZSocket::connectToCamera(const QString &ip)
{
    this->ip = ip;
    if (socket->state() == QAbstractSocket::ConnectedState)
        disconnectFromCamera();

    socket->connectToHost(ip, ControlPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (socket->waitForConnected(ConnectTimeoutMs))
        return;

    const QString reason = socket->errorString();
    // A timed-out attempt is still pending; without the abort it could connect while the
    // failure message is open, and the next attempt would be refused as "already connecting".
    socket->abort();
    emit connectionFailed(reason);
    if (!showsFailureBox)
        return;
    QMessageBox box;
    box.setText(QStringLiteral("Can not connect to the specific camera. ") + reason);
    box.exec();
}

void PTZSocket::disconnectFromCamera()
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Frames still queued go out now if the camera takes them. A camera that stopped reading
    // would keep a graceful close pending for ever, with the link neither up nor down: drop
    // what it will not take.
    socket->flush();
    socket->close();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

QString PTZSocket::cameraIp() const
{
    return ip;
}

void PTZSocket::sendHome()
{
    sendFrame(Command::Home, HomeFrame, sizeof HomeFrame);
}

void PTZSocket::sendZoomIn()
{
    sendFrame(Command::ZoomIn, ZoomInFrame, sizeof ZoomInFrame);
}

void PTZSocket::sendZoomOut()
{
    sendFrame(Command::ZoomOut, ZoomOutFrame, sizeof ZoomOutFrame);
}

void PTZSocket::sendZoomStop()
{
    sendFrame(Command::ZoomStop, ZoomStopFrame, sizeof ZoomStopFrame);
}

void PTZSocket::sendFocusCalibration()
{
    sendFrame(Command::FocusCalibration, FocusCalibrationFrame, sizeof FocusCalibrationFrame);
}

bool PTZSocket::isCalibrating() const
{
    return calibrations > 0;
}

void PTZSocket::sendFrame(Command command, const char *frame, qint64 length)
{
    // Nothing waits for the camera: a frame for a link that is down is lost, and the replies
    // are followed as they come.
    if (socket->write(frame, length) != length)
        return;
    if (awaiting.size() >= MaxAwaiting)
        awaiting.removeFirst();
    awaiting.append(command);
}

void PTZSocket::onSocketConnected()
{
    forgetCommands();
    emit PTZSocketConnected();
}

void PTZSocket::onSocketDisconnected()
{
    const bool wasCalibrating = isCalibrating();
    forgetCommands();
    if (wasCalibrating)
        emit calibrationEnded();
    emit PTZSockedDisconnected();
}

void PTZSocket::onSocketReadyRead()
{
    // Read in small pieces: the parser keeps at most one packet, whatever the camera sends.
    char chunk[4096];
    qint64 n;
    while ((n = socket->read(chunk, sizeof chunk)) > 0) {
        const QList<QByteArray> packets = replies.feed(chunk, n);
        for (const QByteArray &packet : packets)
            handleReply(packet);
    }
}

void PTZSocket::handleReply(const QByteArray &reply)
{
    const auto byte = [&reply](int i) { return static_cast<unsigned char>(reply.at(i)); };
    // Another device's packet, an inquiry's answer or a broadcast: nothing of ours.
    if (reply.size() < 3 || byte(0) != ReplyHeader)
        return;
    const int type = byte(1) & 0xF0;
    const int y = byte(1) & 0x0F;

    if (type == Ack && reply.size() == 3) {
        if (y == 0 || awaiting.isEmpty())
            return;
        const Command previous = releaseSocket(y);
        const Command command = awaiting.takeFirst();
        sockets[y] = command;
        countCalibrations((command == Command::FocusCalibration) -
                          (previous == Command::FocusCalibration));
    } else if (type == Completion && reply.size() == 3) {
        const Command command = releaseSocket(y);
        if (command == Command::FocusCalibration)
            countCalibrations(-1);
        else if (command == Command::None && !awaiting.isEmpty())
            // Done without an acknowledgement first: it answers the oldest frame.
            awaiting.removeFirst();
    } else if (type == Error && reply.size() == 4) {
        // After its acknowledgement an error names the command's socket; before it, the error
        // stands in for the acknowledgement and answers the oldest frame.
        Command command = releaseSocket(y);
        const bool running = command != Command::None;
        if (!running) {
            if (byte(2) == CancelledError || awaiting.isEmpty())
                return;
            command = awaiting.takeFirst();
        }
        if (command != Command::FocusCalibration)
            return;
        if (running)
            countCalibrations(-1);
        emit calibrationRefused(reply);
    }
}

PTZSocket::Command PTZSocket::releaseSocket(int y)
{
    if (y <= 0 || y >= CommandSockets)
        return Command::None;
    const Command command = sockets[y];
    sockets[y] = Command::None;
    return command;
}

void PTZSocket::countCalibrations(int delta)
{
    const bool was = isCalibrating();
    calibrations = qMax(0, calibrations + delta);
    if (!was && isCalibrating())
        emit calibrationStarted();
    else if (was && !isCalibrating())
        emit calibrationEnded();
}

void PTZSocket::forgetCommands()
{
    replies.reset();
    awaiting.clear();
    for (Command &command : sockets)
        command = Command::None;
    calibrations = 0;
}
