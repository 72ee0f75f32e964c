#ifndef PTZSOCKET_H
#define PTZSOCKET_H

#include <QString>
#include <QTcpSocket>

// The one control link to the camera. Traffic goes through an inner socket; this object only
// remembers the address the operator asked for and reports the link going up and down.
class PTZSocket : public QTcpSocket
{
    Q_OBJECT

public:
    PTZSocket();
    ~PTZSocket() override;

    void connectToCamera(const QString &ip);
    void disconnectFromCamera();
    QString cameraIp() const;

    void sendHome();
    void sendZoomIn();
    void sendZoomOut();
    void sendZoomStop();
    void sendFocusCalibration();

signals:
    void PTZSocketConnected();
    void PTZSockedDisconnected();

private slots:
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketReadyRead();

private:
    void sendFrame(const char *frame, qint64 length);

    QTcpSocket *socket;
    QString ip;
};

#endif // PTZSOCKET_H
