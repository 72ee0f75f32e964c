#ifndef PLAYERSTOP_H
#define PLAYERSTOP_H

#include <QPointer>
#include <QThread>
#include <functional>

struct libvlc_media_player_t;

// Stops and releases one libvlc player on a thread of its own, and reports the end on the GUI
// thread by a queued call. Nothing waits for it: a stop takes tens of milliseconds, a second
// when libvlc's decoder is still opening its output on a busy machine, and on Windows it
// cannot end at all while the GUI thread is held (the video output's window teardown waits
// for the thread that owns the parent window).
class PlayerStop : public QThread
{
    Q_OBJECT

public:
    // Starts stopping `player`. `afterRelease` runs on the stop's thread right after the
    // player is released (what the player's callbacks used goes there); `done` runs on the
    // GUI thread once the stop has ended, unless `receiver` is gone by then.
    static void begin(libvlc_media_player_t *player, std::function<void()> afterRelease,
                      QObject *receiver, std::function<void()> done);

    // The stops started and not yet reported as ended.
    static int pending();

    // Only for a program's end, after its event loop: handles the GUI thread's events, but no
    // user input, until every stop has ended or timeoutMs have passed. A stop still running
    // then is left to the process's end, its player and engine never released. True when
    // none is left.
    static bool finishAll(int timeoutMs);
    // The same for a program without a window libvlc draws into: waits up to timeoutMs for the
    // stops' threads alone, handling nothing meanwhile, then delivers the reports of those that
    // ended. True when none is left running.
    static bool waitForThreads(int timeoutMs);

protected:
    void run() override;

private:
    PlayerStop(libvlc_media_player_t *player, std::function<void()> afterRelease, QObject *receiver,
               std::function<void()> done);
    ~PlayerStop() override;
    // On the GUI thread once run() has returned.
    void finish();

    libvlc_media_player_t *m_player;
    std::function<void()> m_afterRelease;
    QPointer<QObject> m_receiver;
    std::function<void()> m_done;
};

#endif // PLAYERSTOP_H
