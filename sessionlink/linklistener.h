#ifndef LINKLISTENER_H
#define LINKLISTENER_H

#include "linkmessage.h"

#include <QHash>
#include <QObject>

class QLocalServer;
class QLocalSocket;

// Quillmera Focus Check's end of the session's channel: what the tools of this user's session
// tell. A tool whose channel closes while it drives a camera is taken as disconnected from it
// (with its link lost, if a calibration ran).
class LinkListener : public QObject
{
    Q_OBJECT

public:
    explicit LinkListener(QObject *parent = nullptr);
    ~LinkListener() override;

    // Listens on the session's channel; false when another Focus Check of this session does
    // already, or the channel cannot be opened (the reason in errorString()).
    bool listen(const QString &name);
    bool isListening() const;
    QString errorString() const { return m_error; }
    // Tools that have said hello.
    int toolCount() const;

signals:
    void messageReceived(const LinkMessage &message);

private slots:
    void onNewConnection();

private:
    struct Peer
    {
        QByteArray pending;
        bool hello = false;
        QString camera;
        bool calibrating = false;
    };
    void readFrom(QLocalSocket *socket);
    void forget(QLocalSocket *socket);

    QLocalServer *m_server;
    QHash<QLocalSocket *, Peer> m_peers;
    QString m_error;
};

#endif // LINKLISTENER_H
