#ifndef FULLLISTENER_H
#define FULLLISTENER_H

#include <QString>
#include <QVector>

// A TCP port that listens but never accepts, with its accept queue already full: a connect to
// it neither succeeds nor is refused, as with a camera that hangs. Plain POSIX sockets, since
// a Qt server would accept on its own.
class FullListener
{
public:
    FullListener(const QString &address, quint16 port);
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    // Listens and fills the queue; false with the reason in errorText().
    bool start();
    QString errorText() const { return m_error; }

private:
    QString m_address;
    quint16 m_port;
    int m_listener = -1;
    QVector<int> m_fillers;
    QString m_error;
};

#endif // FULLLISTENER_H
