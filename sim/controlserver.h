#ifndef CONTROLSERVER_H
#define CONTROLSERVER_H

#include "simoptions.h"

#include <QTcpServer>

class CameraModel;
class EventLog;

// The VISCA control port. Connections are numbered from 1 in the order they are accepted.
class ControlServer : public QTcpServer
{
    Q_OBJECT
public:
    ControlServer(const SimOptions &options, CameraModel *model, EventLog *log,
                  QObject *parent = nullptr);
    ~ControlServer() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // --no-read: the descriptor is held as it is, so nothing is ever read from it.
    void holdUnread(int number, qintptr descriptor, const QString &peer);

    SimOptions m_options;
    CameraModel *m_model;
    EventLog *m_log;
    int m_count = 0;
    int m_open = 0; // connections being served
    QList<qintptr> m_unread;
};

#endif // CONTROLSERVER_H
