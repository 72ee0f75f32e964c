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
} // namespace

PTZSocket::PTZSocket()
    : QTcpSocket(nullptr)
    , socket(new QTcpSocket(this))
    , ip(QStringLiteral("0.0.0.0"))
{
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
    sendFrame(HomeFrame, sizeof HomeFrame);
}

void PTZSocket::sendZoomIn()
{
    sendFrame(ZoomInFrame, sizeof ZoomInFrame);
}

void PTZSocket::sendZoomOut()
{
    sendFrame(ZoomOutFrame, sizeof ZoomOutFrame);
}

void PTZSocket::sendZoomStop()
{
    sendFrame(ZoomStopFrame, sizeof ZoomStopFrame);
}

void PTZSocket::sendFocusCalibration()
{
    sendFrame(FocusCalibrationFrame, sizeof FocusCalibrationFrame);
}

void PTZSocket::sendFrame(const char *frame, qint64 length)
{
    // Fire and forget: a frame for a link that is down is lost, and the camera's replies are
    // not awaited.
    socket->write(frame, length);
}

void PTZSocket::onSocketConnected()
{
    emit PTZSocketConnected();
}

void PTZSocket::onSocketDisconnected()
{
    emit PTZSockedDisconnected();
}

void PTZSocket::onSocketReadyRead()
{
    // The camera's replies are never interpreted; dropping them as they arrive keeps a
    // talkative peer from growing the read buffer without bound.
    char sink[16384];
    while (socket->read(sink, sizeof sink) > 0) {
    }
}
