#include "playerstop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#if defined(_MSC_VER)
#include <BaseTsd.h>
typedef SSIZE_T ssize_t;
#endif
#include <vlc/vlc.h>

PlayerStop::PlayerStop(libvlc_media_player_t *player)
    : player(player)
    , done(false)
{
}

void PlayerStop::run()
{
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    done = true;
}

bool PlayerStop::waitFor(PlayerStop *const &stop, int timeoutMs)
{
    if (!stop || stop->isDone())
        return true;
    QElapsedTimer waited;
    waited.start();
    // The tick wakes the loop to look again: the thread's own end may be seen first by a wait
    // nested in this one (a message handled here may wait for the same stop).
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(5);
    QEventLoop loop;
    while (stop && !stop->isDone() && waited.elapsed() < timeoutMs)
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    return !stop || stop->isDone();
}
