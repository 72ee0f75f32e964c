#include "playerstop.h"

#include "vlcapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

// Every stop started and not yet finished. A stop still running when the application object
// goes is abandoned: it neither releases its player (libvlc's teardown would run during the
// process's exit) nor reports.
struct Stops
{
    QMutex mutex;
    QSet<PlayerStop *> running;
    QSet<PlayerStop *> abandoned;
    bool hooked = false;
};

Stops &stops()
{
    static Stops s;
    return s;
}

void abandonAll()
{
    Stops &s = stops();
    QMutexLocker locker(&s.mutex);
    s.abandoned += s.running;
}

} // namespace

PlayerStop::PlayerStop(libvlc_media_player_t *player, std::function<void()> afterRelease,
                       QObject *receiver, std::function<void()> done)
    : m_player(player)
    , m_afterRelease(std::move(afterRelease))
    , m_receiver(receiver)
    , m_done(std::move(done))
{
}

PlayerStop::~PlayerStop() = default;

void PlayerStop::begin(libvlc_media_player_t *player, std::function<void()> afterRelease,
                       QObject *receiver, std::function<void()> done)
{
    auto *stop = new PlayerStop(player, std::move(afterRelease), receiver, std::move(done));
    Stops &s = stops();
    {
        QMutexLocker locker(&s.mutex);
        s.running.insert(stop);
        if (!s.hooked) {
            s.hooked = true;
            qAddPostRoutine(abandonAll);
        }
    }
    stop->start();
}

int PlayerStop::pending()
{
    Stops &s = stops();
    QMutexLocker locker(&s.mutex);
    return s.running.size() - s.abandoned.size();
}

void PlayerStop::run()
{
    libvlc_media_player_stop(m_player);
    Stops &s = stops();
    QMutexLocker locker(&s.mutex);
    if (s.abandoned.contains(this))
        return;
    locker.unlock();
    libvlc_media_player_release(m_player);
    if (m_afterRelease)
        m_afterRelease();
    locker.relock();
    // The application object goes only after abandonAll() has run under this lock.
    if (!s.abandoned.contains(this))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { finish(); }, Qt::QueuedConnection);
}

void PlayerStop::finish()
{
    // run() has posted this as its last act; the thread itself ends right after.
    wait();
    {
        Stops &s = stops();
        QMutexLocker locker(&s.mutex);
        s.running.remove(this);
    }
    if (m_receiver && m_done)
        m_done();
    delete this;
}

bool PlayerStop::finishAll(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (pending() > 0 && waited.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
    if (pending() == 0)
        return true;
    abandonAll();
    return false;
}

bool PlayerStop::waitForThreads(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QList<PlayerStop *> running;
    {
        Stops &s = stops();
        QMutexLocker locker(&s.mutex);
        running = (s.running - s.abandoned).values();
    }
    // Deleted only by finish(), on this very thread, which is busy here.
    bool ended = true;
    for (PlayerStop *stop : running)
        ended = stop->wait(qMax<qint64>(0, timeoutMs - waited.elapsed())) && ended;
    // The ended stops' reports, which no event loop may be left to deliver: each finishes its
    // stop and lets it go.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    return ended;
}
