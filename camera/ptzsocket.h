#ifndef PTZSOCKET_H
#define PTZSOCKET_H

#include "viscareplyparser.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>

// The one control link to the camera. Traffic goes through an inner socket; this object
// remembers the address the operator asked for, reports the link going up and down, and
// follows the camera's replies to the frames it sent far enough to tell whether the focus
// calibration runs, ended, or was refused.
class PTZSocket : public QTcpSocket
{
    Q_OBJECT

public:
    PTZSocket();
    ~PTZSocket() override;

    void connectToCamera(const QString &ip);
    void disconnectFromCamera();
    QString cameraIp() const;

    // Whether a failed connection is told in the link's own message box (the tool's way); a
    // program without windows turns it off and follows connectionFailed() instead.
    void setShowsFailureBox(bool on) { showsFailureBox = on; }

    void sendHome();
    void sendZoomIn();
    void sendZoomOut();
    void sendZoomStop();
    void sendFocusCalibration();

    // From the camera's acknowledgement of a calibration to its completion, an error or the
    // link going down.
    bool isCalibrating() const;

signals:
    void PTZSocketConnected();
    void PTZSockedDisconnected();
    // connectToCamera() gave up; the reason is the socket's own.
    void connectionFailed(const QString &reason);
    void calibrationStarted();
    void calibrationEnded();
    // The camera's error reply (its bytes) to a calibration command: that calibration did not
    // run, or did not run to its end.
    void calibrationRefused(const QByteArray &reply);

private slots:
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketReadyRead();

private:
    enum class Command { None, Home, ZoomIn, ZoomOut, ZoomStop, FocusCalibration };
    static constexpr int CommandSockets = 16;

    void sendFrame(Command command, const char *frame, qint64 length);
    void handleReply(const QByteArray &reply);
    Command releaseSocket(int y);
    void countCalibrations(int delta);
    void forgetCommands();

    QTcpSocket *socket;
    QString ip;
    ViscaReplyParser replies;
    // Frames sent that have no reply yet, oldest first: the camera answers in that order.
    QList<Command> awaiting;
    // What each of the camera's command sockets runs, from its acknowledgement on.
    Command sockets[CommandSockets];
    int calibrations;
    bool showsFailureBox;
};

#endif // PTZSOCKET_H
