#ifndef FRAMESOURCE_H
#define FRAMESOURCE_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class FrameMailbox;
class VideoEngine;
class VideoPlayer;

// The camera's stream decoded by libvlc into memory rather than into a window, at the picture
// size of the stream's own parameter sets: the Y plane of each new picture is the grey picture
// the measurement reads. Every new picture goes to each mailbox, from libvlc's own thread; a
// picture libvlc only shows again (it does so while no new one comes) is not a new one.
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
    bool hasEngine() const;
    // Before play(); the mailboxes must outlive the source's playing.
    void addMailbox(FrameMailbox *mailbox);

    // Stops any stream and starts the new one; false if libvlc refused it.
    bool play(const QString &url);
    // No picture reaches the mailboxes once this returns; libvlc's own stop goes on off this
    // thread.
    void stop();
    bool isPlaying() const { return m_player != nullptr; }
    QString url() const { return m_url; }
    // Seconds on the clock the pictures are stamped with.
    double now() const;

    // How long a stream that has sent pictures may go without a new one before it counts as
    // ended: a camera that stops sending gives no figure.
    static constexpr int SilenceLimitMs = 3000;

signals:
    // The stream ended or failed after play() accepted it, or stopped sending pictures.
    void streamEnded();

private:
    class Frames;

    void onEnded(unsigned stream);
    void checkSilence();
    void end();

    VideoEngine *m_engine = nullptr;
    VideoPlayer *m_player = nullptr;
    // The current player's output, which lives as long as that player plays.
    Frames *m_frames = nullptr;
    QString m_url;
    QVector<FrameMailbox *> m_mailboxes;
    QElapsedTimer m_clock;
    QTimer m_silence;
};

#endif // FRAMESOURCE_H
