#ifndef MUTESERVER_H
#define MUTESERVER_H

#include <QTcpServer>

class EventLog;

// --rtsp-mute: an RTSP port that accepts connections, swallows what arrives and never answers.
class MuteServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit MuteServer(EventLog *log, QObject *parent = nullptr);

private:
    void onNewConnection();

    EventLog *m_log;
    int m_count = 0;
};

#endif // MUTESERVER_H
