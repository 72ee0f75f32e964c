#ifndef HOSTILERTSPSERVER_H
#define HOSTILERTSPSERVER_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// A small RTSP server on loopback port 554 that answers like a camera, except for one chosen
// fault in its handshake, and that can follow PLAY with RTP packets full of random bytes.
class HostileRtspServer : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        None,
        GarbageStatusLine,     // a status line that is not RTSP
        BinaryReply,           // 64 KiB of random bytes instead of a reply
        EndlessStatusLine,     // 1 MiB without a line end, then silence
        HugeSdp,               // 16 MiB of attribute lines in the SDP
        ManySdpStreams,        // 2000 media sections
        ShortContentLength,    // Content-Length smaller than the SDP sent
        LongContentLength,     // Content-Length larger than the SDP sent, then silence
        NegativeContentLength, // Content-Length: -1
        HugeContentLength,     // Content-Length: 99999999999
        // Content-Length: 2000000000, and random bytes as fast as the client takes them.
        GiantSdp,
        CloseOnOptions, // close the connection when the request arrives
        CloseOnDescribe,
        CloseOnSetup,
        CloseOnPlay,
        RequireBasicAuth, // 401 until a request carries Authorization, then 404
        // After PLAY the control connection is read no more (its receive buffer is small),
        // and the session's 1 s time-out makes the client send a keep-alive with every
        // packet, so its requests soon cannot go out.
        StopReadingAfterPlay,
    };
    Q_ENUM(Fault)
    enum class Media {
        H264,
        H265,
        Jpeg,
        Aac,
        Pcma,
        Metadata, // a camera's event and analytics stream
        H264AndAac,
        H264AndMetadata,
    };
    Q_ENUM(Media)
    enum class Rtp {
        None,
        RandomPayloads, // valid RTP headers, random payloads
        RandomPackets,  // random bytes as packets
        WildTimestamps, // random payloads with random RTP timestamps
        // The first packets of a key picture (H.264 fragments), then no more RTP: a server
        // that hung in the middle of its first picture.
        PartOfAPicture,
    };
    Q_ENUM(Rtp)

    HostileRtspServer(const QString &address, Fault fault, Media media = Media::H264,
                      Rtp rtp = Rtp::None, bool refuseUdp = false, quint32 seed = 1);
    ~HostileRtspServer() override;

    bool listen();
    QString errorText() const { return m_error; }
    QString url() const;
    // Every request received, as text (request line and headers).
    QStringList requests() const { return m_requests; }
    int rtpPacketsSent() const { return m_rtpSent; }
    // Bytes of the body sent for GiantSdp.
    qint64 bodyBytesSent() const { return m_bodySent; }

private:
    struct Track
    {
        int clientPort = 0; // UDP: where the client receives RTP
        int channel = -1;   // TCP interleaved: the channel of RTP
        QTcpSocket *connection = nullptr;
        QHostAddress peer;
        quint16 seq = 0;
        quint32 timestamp = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &head);
    void reply(QTcpSocket *socket, const QByteArray &cseq, const QByteArray &status,
               const QByteArray &headers = QByteArray(), const QByteArray &body = QByteArray());
    QByteArray sdp() const;
    QByteArray sessionHeader() const;
    QByteArray mediaSection(Media media, int track) const;
    int trackCount() const;
    Media trackMedia(int track) const;
    void sendRtp();
    void feedGiantBody(QTcpSocket *socket);
    QByteArray randomBytes(int size);

    QString m_address;
    Fault m_fault;
    Media m_media;
    Rtp m_rtp;
    bool m_refuseUdp;
    QRandomGenerator m_random;
    QTcpServer *m_server;
    QUdpSocket *m_udp;
    QTimer m_rtpTimer;
    QList<Track> m_tracks;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_requests;
    QString m_error;
    int m_rtpSent = 0;
    qint64 m_bodySent = 0;
};

#endif // HOSTILERTSPSERVER_H
