#ifndef VIDEOPLAYER_H
#define VIDEOPLAYER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class VideoEngine;
class VideoFrames;
class VideoSurface;
class QWidget;
struct libvlc_event_t;
struct libvlc_media_player_t;

// One stream played by libvlc into one output, from play() to the end of its stop. Each player
// has a number of its own, which its reports carry: a report that arrives after its player was
// stopped or replaced is told apart from the current player's. Reports come on the thread the
// player lives in (the GUI thread), never on libvlc's.
class VideoPlayer : public QObject
{
    Q_OBJECT

public:
    enum class State { Ready, Playing, Stopping, Stopped };

    // A player of the stream at `url`; isValid() is false when libvlc refused the address or
    // the player (nothing is left allocated then).
    VideoPlayer(VideoEngine *engine, const QString &url, QObject *parent = nullptr);
    // A player not stopped yet is stopped; one still stopping goes on without it.
    ~VideoPlayer() override;

    bool isValid() const { return m_player != nullptr; }
    unsigned number() const { return m_number; }
    QString url() const { return m_url; }
    State state() const { return m_state; }

    // The outputs, one of them, before play(). The window output draws into a native window of
    // the player's own that fills `host`; the callbacks output hands the pictures to `frames`,
    // which the player keeps until libvlc has let go of it.
    void showIn(QWidget *host);
    void deliverTo(std::unique_ptr<VideoFrames> frames);
    // libvlc's reports of the elementary streams coming and going (trackAdded, trackRemoved),
    // besides its end and errors; before play().
    void watchTracks();

    // False when libvlc refused to play; the player is released then.
    bool play();
    // The picture is gone at once (the window hidden, no more pictures handed over); libvlc's
    // own stop runs off this thread and stopped() follows when it has ended.
    void stop();

signals:
    // The stream ended or failed (libvlc's EndReached or EncounteredError) while playing.
    void ended(unsigned number);
    // An elementary stream of libvlc's track type (libvlc_track_type_t) was added or removed.
    void trackAdded(unsigned number, int type, int id);
    void trackRemoved(unsigned number, int type, int id);
    // libvlc's stop of this player has ended and its output is gone.
    void stopped(unsigned number);

private:
    static void onEvent(const libvlc_event_t *event, void *player);
    void attachEvents(bool on);
    void report(int type, int trackType, int trackId);
    void releaseNow();

    QString m_url;
    unsigned m_number;
    State m_state = State::Ready;
    bool m_watchTracks = false;
    libvlc_media_player_t *m_player = nullptr;
    QPointer<VideoSurface> m_surface;
    std::unique_ptr<VideoFrames> m_frames;
};

#endif // VIDEOPLAYER_H
