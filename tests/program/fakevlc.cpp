#include "fakevlc.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QVector>
#include <atomic>
#include <memory>
#include <vlc/vlc.h>

#if defined(_WIN32)
#include "fakevlcwindow.h"
#endif

namespace {

struct Listener
{
    libvlc_event_type_t type;
    libvlc_callback_t callback;
    void *data;
};

struct State
{
    // Held while listeners are called, as libvlc does: detaching waits for a running call.
    QMutex eventLock;
    // The program stops and releases its players on a thread of their own.
    QMutex callLock;
    QVector<Listener> listeners;
    FakeVlc::Failure failure = FakeVlc::NoFailure;
    QStringList calls;
    int media = 0;
    int players = 0;
    int instances = 0;
    std::atomic<bool> stopsHang{false};
};

State &state()
{
    static State s;
    return s;
}

// Distinct non-null handles; the program never looks inside them.
char instanceToken, mediaToken, playerToken, eventManagerToken;

QString eventName(libvlc_event_type_t type)
{
    switch (type) {
    case libvlc_MediaPlayerEndReached:
        return QStringLiteral("EndReached");
    case libvlc_MediaPlayerEncounteredError:
        return QStringLiteral("EncounteredError");
    default:
        return QString::number(type);
    }
}

bool fire(libvlc_event_type_t type)
{
    State &s = state();
    QMutexLocker locker(&s.eventLock);
    libvlc_event_t event{};
    event.type = type;
    event.p_obj = &playerToken;
    bool heard = false;
    for (const Listener &listener : s.listeners) {
        if (listener.type == type) {
            listener.callback(&event, listener.data);
            heard = true;
        }
    }
    return heard;
}

void record(const QString &call)
{
    State &s = state();
    QMutexLocker locker(&s.callLock);
    s.calls << call;
}

} // namespace

void FakeVlc::reset(Failure failure)
{
    State &s = state();
    s.failure = failure;
    QMutexLocker locker(&s.callLock);
    s.calls.clear();
}

QStringList FakeVlc::calls()
{
    QMutexLocker locker(&state().callLock);
    return state().calls;
}

int FakeVlc::liveMedia()
{
    return state().media;
}

int FakeVlc::livePlayers()
{
    return state().players;
}

int FakeVlc::liveInstances()
{
    return state().instances;
}

bool FakeVlc::fireEndReached()
{
    return fire(libvlc_MediaPlayerEndReached);
}

bool FakeVlc::fireError()
{
    return fire(libvlc_MediaPlayerEncounteredError);
}

void FakeVlc::hangStops()
{
    state().stopsHang = true;
}

void FakeVlc::endHungStops()
{
    state().stopsHang = false;
}

extern "C" {

libvlc_instance_t *libvlc_new(int argc, const char *const *argv)
{
    State &s = state();
    record(QStringLiteral("new %1%2").arg(argc).arg(argv ? " with arguments" : ""));
    if (s.failure == FakeVlc::FailNew)
        return nullptr;
    ++s.instances;
    return reinterpret_cast<libvlc_instance_t *>(&instanceToken);
}

void libvlc_release(libvlc_instance_t *)
{
    record(QStringLiteral("release"));
    --state().instances;
}

libvlc_media_t *libvlc_media_new_location(libvlc_instance_t *, const char *psz_mrl)
{
    State &s = state();
    record(QStringLiteral("media_new_location ") + QString::fromUtf8(psz_mrl));
    if (s.failure == FakeVlc::FailMedia)
        return nullptr;
    ++s.media;
    return reinterpret_cast<libvlc_media_t *>(&mediaToken);
}

void libvlc_media_release(libvlc_media_t *)
{
    record(QStringLiteral("media_release"));
    --state().media;
}

libvlc_media_player_t *libvlc_media_player_new_from_media(libvlc_media_t *)
{
    State &s = state();
    record(QStringLiteral("player_new"));
    if (s.failure == FakeVlc::FailPlayer)
        return nullptr;
    ++s.players;
    return reinterpret_cast<libvlc_media_player_t *>(&playerToken);
}

void libvlc_media_player_release(libvlc_media_player_t *)
{
    State &s = state();
    record(QString::fromLatin1(s.listeners.isEmpty() ? "player_release"
                                                     : "player_release with listeners"));
    --s.players;
}

libvlc_event_manager_t *libvlc_media_player_event_manager(libvlc_media_player_t *)
{
    return reinterpret_cast<libvlc_event_manager_t *>(&eventManagerToken);
}

int libvlc_event_attach(libvlc_event_manager_t *, libvlc_event_type_t type,
                        libvlc_callback_t callback, void *data)
{
    State &s = state();
    record(QStringLiteral("attach ") + eventName(type));
    QMutexLocker locker(&s.eventLock);
    s.listeners.append({type, callback, data});
    return 0;
}

void libvlc_event_detach(libvlc_event_manager_t *, libvlc_event_type_t type,
                         libvlc_callback_t callback, void *data)
{
    State &s = state();
    record(QStringLiteral("detach ") + eventName(type));
    QMutexLocker locker(&s.eventLock);
    for (int i = s.listeners.size() - 1; i >= 0; --i) {
        const Listener &l = s.listeners.at(i);
        if (l.type == type && l.callback == callback && l.data == data)
            s.listeners.remove(i);
    }
}

void libvlc_media_player_set_xwindow(libvlc_media_player_t *, uint32_t drawable)
{
    record(QString::fromLatin1(drawable ? "set_drawable" : "set_drawable 0"));
}

void libvlc_media_player_set_hwnd(libvlc_media_player_t *, void *drawable)
{
    record(QString::fromLatin1(drawable ? "set_drawable" : "set_drawable 0"));
#if defined(_WIN32)
    // Looked at now: libvlc draws into the window as it is when it is handed over.
    FakeVlcWindow::record(drawable);
#endif
}

int libvlc_media_player_play(libvlc_media_player_t *)
{
    State &s = state();
    record(QStringLiteral("play"));
    return s.failure == FakeVlc::FailPlay ? -1 : 0;
}

void libvlc_media_player_stop(libvlc_media_player_t *)
{
    State &s = state();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        record(QStringLiteral("stop on the GUI thread"));
        return;
    }
    if (app) {
        auto handled = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            app, [handled] { handled->release(); }, Qt::QueuedConnection);
        if (!handled->tryAcquire(1, 5000)) {
            record(QStringLiteral("stop found the GUI thread deaf"));
            return;
        }
    }
    record(QStringLiteral("stop"));
    while (s.stopsHang)
        QThread::msleep(5);
}

// The program's log filter is installed, never called: the stand-in logs nothing.
void libvlc_log_set(libvlc_instance_t *, libvlc_log_cb, void *) {}

void libvlc_log_get_context(const libvlc_log_t *, const char **module, const char **file,
                            unsigned *line)
{
    *module = nullptr;
    *file = nullptr;
    *line = 0;
}

} // extern "C"
