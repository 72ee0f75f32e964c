#ifndef STREAMPROBE_H
#define STREAMPROBE_H

#include <QImage>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

// An RTSP client (libavformat over TCP, libavcodec for H.264) that decodes a stream on a
// thread of its own and keeps the newest picture's luma, so a test can look at what a viewer
// sees right now.
class StreamProbe
{
public:
    ~StreamProbe();

    // Opens the address (bounded by timeoutMs) and starts decoding; false with the reason.
    bool open(const QString &url, int timeoutMs, QString *error);
    void close();

    // Waits until `count` more pictures than now were decoded; false on time-out or end.
    bool waitForFrames(int count, int timeoutMs);
    // The newest decoded picture (Format_Grayscale8), null before the first one.
    QImage latest() const;
    int framesDecoded() const { return m_frames; }
    // True once the stream broke off or ended.
    bool ended() const { return m_ended; }
    QString codecName() const { return m_codec; }

    struct Context;

private:
    void run();

    Context *m_ctx = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_frames{0};
    mutable std::mutex m_mutex;
    QImage m_latest;
    QString m_codec;
};

#endif // STREAMPROBE_H
