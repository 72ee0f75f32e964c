#ifndef STREAMPROBE_H
#define STREAMPROBE_H

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// Asks a camera's RTSP server whether it would give the stream, as a player would (DESCRIBE,
// then SETUP of its first stream, then TEARDOWN), to tell a camera that serves one viewer at
// a time and has one already (453 Not Enough Bandwidth or 503 Service Unavailable) from a
// stream that fails for another reason.
class StreamProbe : public QObject
{
    Q_OBJECT

public:
    enum class Result { Available, Taken, Refused, NoAnswer };

    static constexpr int TimeoutMs = 4000;

    explicit StreamProbe(QObject *parent = nullptr);

    void probe(const QString &url);

signals:
    // `status`: the RTSP status of the answer that decided it (0 without one).
    void finished(StreamProbe::Result result, int status);

private slots:
    void onSocketError();

private:
    void onConnected();
    void onReadyRead();
    void request(const QByteArray &method, const QString &url, const QByteArray &headers);
    void finish(Result result, int status);

    QTcpSocket m_socket;
    QTimer m_timer;
    QUrl m_url;
    QByteArray m_buffer;
    int m_step = 0;
    int m_cseq = 0;
    bool m_done = true;
};

#endif // STREAMPROBE_H
