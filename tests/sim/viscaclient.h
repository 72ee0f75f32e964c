#ifndef VISCACLIENT_H
#define VISCACLIENT_H

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

// A controller on the simulator's control port that writes raw bytes and collects the reply
// frames (cut at 0xFF) as they come. Every wait is bounded.
class ViscaClient
{
public:
    bool connectTo(const QString &address, quint16 port = 5678, int timeoutMs = 3000);
    // Writes the bytes as one write and pushes them out.
    void send(const QByteArray &bytes);
    // Waits until count reply frames are in (or time is up) and takes them.
    QList<QByteArray> replies(int count, int timeoutMs = 3000);
    // Everything that arrives within the time (reply frames already taken are not repeated).
    QByteArray readFor(int ms);
    // Sends one inquiry of the zoom position and returns it (-1 on no or a bad answer).
    int zoomPosition(int timeoutMs = 3000);

    QTcpSocket &socket() { return m_socket; }

private:
    void pump(int ms);

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// "81 01 06 04 FF" to bytes.
QByteArray hexBytes(const char *text);

#endif // VISCACLIENT_H
