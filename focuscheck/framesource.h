#ifndef FRAMESOURCE_H
#define FRAMESOURCE_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <vector>

class FrameMailbox;
struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

// The camera's stream decoded by libvlc into memory rather than into a window: libvlc's video
// callbacks receive each picture as I420, whose Y plane is the grey picture the measurement
// reads. Every picture goes to each mailbox, from libvlc's own thread.
class FrameSource : public QObject
{
    Q_OBJECT

public:
    explicit FrameSource(QObject *parent = nullptr);
    ~FrameSource() override;

    // rtsp://A/1 for the camera address A exactly as typed (an IPv6 literal in brackets), as
    // the main program builds it; a text that already is a URL is used as it is.
    static QString streamUrl(const QString &addressOrUrl);

    // False when libvlc could not be started (then nothing plays).
    bool hasEngine() const { return m_vlc != nullptr; }
    // Before play(); the mailboxes must outlive the source's playing.
    void addMailbox(FrameMailbox *mailbox);

    // Stops any stream and starts the new one; false if libvlc refused it.
    bool play(const QString &url);
    void stop();
    bool isPlaying() const { return m_player != nullptr; }
    QString url() const { return m_url; }
    // Seconds on the clock the pictures are stamped with.
    double now() const;

signals:
    // The stream ended or failed after play() accepted it.
    void streamEnded();

private:
    static unsigned formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height,
                                   unsigned *pitches, unsigned *lines);
    static void cleanupCallback(void *opaque);
    static void *lockCallback(void *opaque, void **planes);
    static void displayCallback(void *opaque, void *picture);
    static void onPlayerEvent(const libvlc_event_t *event, void *source);
    bool streamSize(unsigned *width, unsigned *height) const;
    void watchPlayer(bool on);
    void onInputEnded(unsigned stream);

    libvlc_instance_t *m_vlc = nullptr;
    libvlc_media_player_t *m_player = nullptr;
    QString m_url;
    QVector<FrameMailbox *> m_mailboxes;
    QElapsedTimer m_clock;
    std::atomic<unsigned> m_streamNumber{0};

    // Written by the format callback, read by the picture callbacks: all on libvlc's video
    // output thread, which runs them one after the other.
    std::vector<unsigned char> m_buffer;
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_pitch = 0;
    unsigned m_lines = 0;
};

#endif // FRAMESOURCE_H
