#include "fakevlc.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>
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
    QVector<Listener> listeners;
    FakeVlc::Failure failure = FakeVlc::NoFailure;
    QStringList calls;
    int media = 0;
    int players = 0;
    int instances = 0;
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

} // namespace

void FakeVlc::reset(Failure failure)
{
    State &s = state();
    s.failure = failure;
    s.calls.clear();
}

QStringList FakeVlc::calls()
{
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

extern "C" {

libvlc_instance_t *libvlc_new(int argc, const char *const *argv)
{
    State &s = state();
    s.calls << QStringLiteral("new %1%2").arg(argc).arg(argv ? " with arguments" : "");
    if (s.failure == FakeVlc::FailNew)
        return nullptr;
    ++s.instances;
    return reinterpret_cast<libvlc_instance_t *>(&instanceToken);
}

void libvlc_release(libvlc_instance_t *)
{
    state().calls << QStringLiteral("release");
    --state().instances;
}

libvlc_media_t *libvlc_media_new_location(libvlc_instance_t *, const char *psz_mrl)
{
    State &s = state();
    s.calls << QStringLiteral("media_new_location ") + QString::fromUtf8(psz_mrl);
    if (s.failure == FakeVlc::FailMedia)
        return nullptr;
    ++s.media;
    return reinterpret_cast<libvlc_media_t *>(&mediaToken);
}

void libvlc_media_release(libvlc_media_t *)
{
    state().calls << QStringLiteral("media_release");
    --state().media;
}

libvlc_media_player_t *libvlc_media_player_new_from_media(libvlc_media_t *)
{
    State &s = state();
    s.calls << QStringLiteral("player_new");
    if (s.failure == FakeVlc::FailPlayer)
        return nullptr;
    ++s.players;
    return reinterpret_cast<libvlc_media_player_t *>(&playerToken);
}

void libvlc_media_player_release(libvlc_media_player_t *)
{
    State &s = state();
    s.calls << QString::fromLatin1(s.listeners.isEmpty() ? "player_release"
                                                         : "player_release with listeners");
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
    s.calls << QStringLiteral("attach ") + eventName(type);
    QMutexLocker locker(&s.eventLock);
    s.listeners.append({type, callback, data});
    return 0;
}

void libvlc_event_detach(libvlc_event_manager_t *, libvlc_event_type_t type,
                         libvlc_callback_t callback, void *data)
{
    State &s = state();
    s.calls << QStringLiteral("detach ") + eventName(type);
    QMutexLocker locker(&s.eventLock);
    for (int i = s.listeners.size() - 1; i >= 0; --i) {
        const Listener &l = s.listeners.at(i);
        if (l.type == type && l.callback == callback && l.data == data)
            s.listeners.remove(i);
    }
}

void libvlc_media_player_set_xwindow(libvlc_media_player_t *, uint32_t drawable)
{
    state().calls << QString::fromLatin1(drawable ? "set_drawable" : "set_drawable 0");
}

void libvlc_media_player_set_hwnd(libvlc_media_player_t *, void *drawable)
{
    state().calls << QString::fromLatin1(drawable ? "set_drawable" : "set_drawable 0");
#if defined(_WIN32)
    // Looked at now: libvlc draws into the window as it is when it is handed over.
    FakeVlcWindow::record(drawable);
#endif
}

int libvlc_media_player_play(libvlc_media_player_t *)
{
    State &s = state();
    s.calls << QStringLiteral("play");
    return s.failure == FakeVlc::FailPlay ? -1 : 0;
}

void libvlc_media_player_stop(libvlc_media_player_t *)
{
    state().calls << QStringLiteral("stop");
}

} // extern "C"
