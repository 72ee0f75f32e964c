#ifndef VLCPLAYER_H
#define VLCPLAYER_H

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <vlc/vlc.h>

class QWidget;

// A real libvlc instance and media player that draws into a native window and keeps every
// message libvlc logs. Stops are timed and guarded: a stop that hangs ends the test process
// with a message instead of blocking until the test's time-out.
class VlcPlayer
{
public:
    struct LogLine
    {
        QString module;
        int level;
        QString text;
    };

    // captureLog false leaves libvlc's own logging (to stderr) in place.
    explicit VlcPlayer(bool captureLog = true);
    ~VlcPlayer();
    VlcPlayer(const VlcPlayer &) = delete;
    VlcPlayer &operator=(const VlcPlayer &) = delete;

    struct Stats
    {
        int decodedPictures = 0;
        int displayedPictures = 0;
        int lostPictures = 0;
    };
    struct Tracks
    {
        int video = 0;
        int audio = 0;
        int other = 0;
    };

    bool isValid() const { return m_player != nullptr; }
    // Options are media options as libvlc takes them (":name=value").
    void play(const QString &url, QWidget *window, const QStringList &options = {});
    // Stops and returns how long libvlc_media_player_stop took, in milliseconds.
    qint64 stop();
    libvlc_state_t state() const;
    // True once the player has ended or failed; processes events while waiting.
    bool waitForEnd(int timeoutMs);
    bool hasEnded() const;
    // libvlc's counts for the media being played (zero before it plays).
    Stats stats() const;
    // The elementary streams the input set up, as libvlc lists them.
    Tracks tracks() const;

    QList<LogLine> log() const;
    bool logContains(const QString &text) const;
    QString logText() const;

private:
    static void onLog(void *data, int level, const libvlc_log_t *ctx, const char *fmt,
                      va_list args);

    libvlc_instance_t *m_vlc = nullptr;
    libvlc_media_player_t *m_player = nullptr;
    mutable QMutex m_mutex;
    QList<LogLine> m_log;
};

#endif // VLCPLAYER_H
