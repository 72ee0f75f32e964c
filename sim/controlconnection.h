#ifndef CONTROLCONNECTION_H
#define CONTROLCONNECTION_H

#include "viscaframer.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class CameraModel;
class EventLog;
class QTcpSocket;
class SimOptions;

// One controller on the control port: frames in, replies out. Like a real camera it has two
// command sockets; a command that takes time holds one until its completion is sent.
class ControlConnection : public QObject
{
    Q_OBJECT
public:
    ControlConnection(int number, QTcpSocket *socket, CameraModel *model, EventLog *log,
                      const SimOptions &options, QObject *parent = nullptr);

Q_SIGNALS:
    void finished();

private:
    enum class Pending { None, Home, Calibration };

    void onReadyRead();
    void onDisconnected();
    void closeByFault();
    void floodMore();
    void handleFrame(const QByteArray &frame);
    void handleBroadcast(const QByteArray &frame);
    // A command that the camera knows: checks power and sockets, then runs it.
    void runCommand(const QByteArray &frame, const QString &meaning, Pending kind,
                    const std::function<void()> &action);
    void send(const QByteArray &bytes, const QString &meaning);
    void complete(Pending kind);
    void cancelled(Pending kind);
    int freeSocket() const;

    int m_number;
    QPointer<QTcpSocket> m_socket;
    CameraModel *m_model;
    EventLog *m_log;
    bool m_notExecutable;
    ViscaFramer m_framer;
    Pending m_sockets[2] = {Pending::None, Pending::None};
    QTimer m_closeTimer;
    qint64 m_floodLeft = 0;
    qint64 m_floodTotal = 0;
    bool m_closed = false;
};

#endif // CONTROLCONNECTION_H
