#ifndef RTSPSESSION_H
#define RTSPSESSION_H

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QUdpSocket>

// One RTSP session as a viewer that wants RTP over UDP opens it: DESCRIBE, SETUP of the first
// stream to a UDP port pair on the client's own loopback address, PLAY; and TEARDOWN without
// waiting for the answer, as clients do when they stop. Every wait is bounded.
class RtspSession
{
public:
    ~RtspSession();

    // Runs DESCRIBE, SETUP of the first stream of that media type ("video", "audio") and
    // PLAY within timeoutMs; false with the reason (a refused DESCRIBE names the server's
    // status line).
    bool open(const QString &url, const QHostAddress &local, int timeoutMs, QString *error,
              const QString &media = QStringLiteral("video"));
    // Waits for an RTP packet that starts an H.264 key frame (parameter sets or an IDR slice).
    bool waitForKeyFrame(int timeoutMs, QString *error);
    // The next RTP packet, in the order it came; empty when none came in time.
    QByteArray nextPacket(int timeoutMs);
    QByteArray sdp() const { return m_sdp; }
    QByteArray playAnswer() const { return m_playAnswer; }
    // Sends one request within the open session (OPTIONS, GET_PARAMETER...): its status
    // code, or 0 with *error set.
    int command(const QByteArray &method, int timeoutMs, QString *error);
    // Counts the datagrams that arrive in the next `ms` milliseconds on the RTP and RTCP ports.
    void countPackets(int ms, int *rtp, int *rtcp);
    void close();

private:
    // Sends a request and waits for its answer; the status code, or 0 with *error set.
    int request(const QByteArray &method, const QByteArray &url, const QByteArray &headers,
                QDeadlineTimer deadline, QString *error);

    QTcpSocket m_tcp;
    QUdpSocket m_rtp, m_rtcp;
    int m_cseq = 0;
    QByteArray m_session, m_url, m_answerHeaders, m_answerBody, m_sdp, m_playAnswer;
};

#endif // RTSPSESSION_H
