/*
 * Bytes go out on a TCP socket and whatever comes back gathers in m_buffer, which pump() fills and
 * replies() and readFor() empty. replies() cuts whole frames off the front and leaves the rest for
 * the next call, while readFor() takes everything, finished frame or not. zoomPosition() takes the
 * first frame it gets as its answer, so earlier replies must have been taken before it is called.
 */
#include "viscaclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

QByteArray hexBytes(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

bool ViscaClient::connectTo(const QString &address, quint16 port, int timeoutMs)
{
    m_socket.connectToHost(address, port);
    return m_socket.waitForConnected(timeoutMs);
}

void ViscaClient::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void ViscaClient::pump(int ms)
{
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.waitForReadyRead(ms);
    m_buffer += m_socket.readAll();
    QCoreApplication::processEvents();
}

QList<QByteArray> ViscaClient::replies(int count, int timeoutMs)
{
    QList<QByteArray> out;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int end;
        while (out.size() < count && (end = m_buffer.indexOf(char(0xFF))) >= 0) {
            out << m_buffer.left(end + 1);
            m_buffer.remove(0, end + 1);
        }
        // A closed connection ends the wait early, so the list can hold fewer frames than count.
        if (out.size() >= count || timer.elapsed() >= timeoutMs ||
            m_socket.state() != QAbstractSocket::ConnectedState)
            return out;
        pump(int(qMin<qint64>(50, timeoutMs - timer.elapsed())));
    }
}

QByteArray ViscaClient::readFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && m_socket.state() == QAbstractSocket::ConnectedState)
        pump(int(qMin<qint64>(20, ms - timer.elapsed())));
    m_buffer += m_socket.readAll();
    QByteArray out = m_buffer;
    m_buffer.clear();
    return out;
}

int ViscaClient::zoomPosition(int timeoutMs)
{
    send(hexBytes("81 09 04 47 FF"));
    const QList<QByteArray> reply = replies(1, timeoutMs);
    if (reply.size() != 1 || reply.first().size() != 7 ||
        reply.first().left(2) != hexBytes("90 50"))
        return -1;
    int position = 0;
    // Each byte carries four bits, highest first: 01 02 03 04 gives 0x1234, which is 4660.
    for (int i = 2; i < 6; ++i)
        position = (position << 4) | (static_cast<unsigned char>(reply.first().at(i)) & 0x0F);
    return position;
}
