#ifndef RTSPPROXY_H
#define RTSPPROXY_H

#include <QObject>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// Passes RTSP between a client and a server, but points the server's RTP at a port of its own
// that drops everything: to the client, UDP brings nothing, as behind a firewall. RTP
// interleaved in the TCP connection passes.
class RtspProxy : public QObject
{
    Q_OBJECT
public:
    RtspProxy(const QString &address, const QString &serverAddress);
    ~RtspProxy() override;

    bool listen();
    QString errorText() const { return m_error; }
    QString url() const;
    // The Transport header of every SETUP the client sent, unchanged.
    QStringList transports() const { return m_transports; }

private:
    void onNewConnection();
    void forwardRequests(QTcpSocket *client, QTcpSocket *server, QByteArray &buffer);

    QString m_address;
    QString m_serverAddress;
    QTcpServer *m_listener;
    QUdpSocket *m_sink;
    QUdpSocket *m_sinkRtcp;
    QStringList m_transports;
    QString m_error;
};

#endif // RTSPPROXY_H
