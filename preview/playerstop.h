#ifndef PLAYERSTOP_H
#define PLAYERSTOP_H

#include <QThread>
#include <atomic>

struct libvlc_media_player_t;

// Stops and releases one libvlc player on a thread of its own. A player's stop tears down its
// video output's window, which on Windows waits for the thread owning the parent window: called
// on the GUI thread it deadlocks, so that thread has to go on handling its messages meanwhile.
class PlayerStop : public QThread
{
    Q_OBJECT

public:
    explicit PlayerStop(libvlc_media_player_t *player);

    // True once the player is stopped and released; safe from any thread.
    bool isDone() const { return done.load(); }

    // Handles the GUI thread's messages, but no user input, until `stop` is done or timeoutMs
    // have passed. `stop` is read afresh on every turn: what runs meanwhile may replace it.
    // True when no stop is left pending.
    static bool waitFor(PlayerStop *const &stop, int timeoutMs);

protected:
    void run() override;

private:
    libvlc_media_player_t *player;
    std::atomic<bool> done;
};

#endif // PLAYERSTOP_H
