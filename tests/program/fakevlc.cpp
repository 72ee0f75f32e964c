/*
 * Implements the libvlc functions on one shared State: the extern "C" functions hand out handles
 * and keep counts and a call log, while the FakeVlc functions choose the outcomes and play
 * libvlc's own part. Attached listeners are run by fire() and the video callbacks by
 * showPicture(), both on the caller's thread. The call log, listeners, outputs and video track
 * have separate mutexes, so a callback run under one of them can still call a function that takes
 * another.
 */
#include "fakevlc.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QVector>
#include <atomic>
#include <cstring>
#include <memory>
#include <vlc/vlc.h>

#if defined(_WIN32)
#include "fakevlcwindow.h"
#endif

namespace {

// One attachment; detaching must match all three fields.
struct Listener
{
    libvlc_event_type_t type;
    libvlc_callback_t callback;
    void *data;
};

// What one player's video output was given, and the format agreed with it. The pitch and lines are
// those of the first plane.
struct Output
{
    libvlc_video_lock_cb lock = nullptr;
    libvlc_video_display_cb display = nullptr;
    libvlc_video_format_cb format = nullptr;
    libvlc_video_cleanup_cb cleanup = nullptr;
    void *opaque = nullptr;
    // Set once the format callback has accepted, so that later pictures reuse the agreed size
    // instead of asking again.
    bool formatted = false;
    unsigned width = 0, height = 0, pitch = 0, lines = 0;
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
    // Atomic because a stopping thread polls it while another thread changes it.
    std::atomic<bool> stopsHang{false};
    // The callbacks outputs of the players that have one, and the last player set up.
    QMutex outputLock;
    QMap<libvlc_media_player_t *, Output> outputs;
    libvlc_media_player_t *lastOutput = nullptr;
    // Read by the output's format callback, under a lock of its own.
    QMutex trackLock;
    libvlc_video_track_t videoTrack{};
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
    case libvlc_MediaPlayerESAdded:
        return QStringLiteral("ESAdded");
    case libvlc_MediaPlayerESDeleted:
        return QStringLiteral("ESDeleted");
    default:
        return QString::number(type);
    }
}

// Calls the matching listeners in the order they were attached. The lock is not recursive, so a
// callback must not attach or detach from within the call; functions that just record are fine, as
// they use callLock.
bool fire(libvlc_event_type_t type, int trackType = 0, int trackId = 0)
{
    State &s = state();
    QMutexLocker locker(&s.eventLock);
    libvlc_event_t event{};
    event.type = type;
    event.u.media_player_es_changed.i_type = libvlc_track_type_t(trackType);
    event.u.media_player_es_changed.i_id = trackId;
    // The sender is a fixed token, not the handle the program got for its player, so a listener
    // cannot tell players apart by it.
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

// Live counts, listeners, outputs and the hang flag are kept. A reset in mid-run thus drops the
// calls made so far, while objects created before it are still counted when they are released.
void FakeVlc::reset(Failure failure)
{
    State &s = state();
    s.failure = failure;
    {
        QMutexLocker locker(&s.trackLock);
        s.videoTrack = libvlc_video_track_t{};
    }
    QMutexLocker locker(&s.callLock);
    s.calls.clear();
}

QStringList FakeVlc::calls()
{
    // The list is copied under the lock, so the caller can read it while other threads go on
    // recording.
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

bool FakeVlc::fireTrack(bool added, int type, int id)
{
    return fire(added ? libvlc_MediaPlayerESAdded : libvlc_MediaPlayerESDeleted, type, id);
}

void FakeVlc::hangStops()
{
    state().stopsHang = true;
}

void FakeVlc::endHungStops()
{
    state().stopsHang = false;
}

// A size of 0 x 0 makes libvlc_media_tracks_get report no track at all. The aspect ratio is 1:1
// once decoded and 0:0 before.
void FakeVlc::setVideoTrack(unsigned width, unsigned height, bool decoded)
{
    State &s = state();
    QMutexLocker locker(&s.trackLock);
    s.videoTrack = libvlc_video_track_t{};
    s.videoTrack.i_width = width;
    s.videoTrack.i_height = height;
    s.videoTrack.i_sar_num = decoded ? 1 : 0;
    s.videoTrack.i_sar_den = decoded ? 1 : 0;
}

bool FakeVlc::showPicture(unsigned offeredWidth, unsigned offeredHeight, unsigned char luma)
{
    State &s = state();
    // Held throughout, as a player's release waits for its video output to end.
    QMutexLocker locker(&s.outputLock);
    // Nothing to show to when no output was set up or its player has been released.
    if (!s.outputs.contains(s.lastOutput))
        return false;
    Output &o = s.outputs[s.lastOutput];
    if (!o.lock || !o.display)
        return false;
    if (!o.formatted && o.format) {
        // Writable, since the callback may replace the chroma in place, as it may the width and
        // height. The values it leaves there are the ones kept.
        char chroma[5] = "I420";
        unsigned width = offeredWidth, height = offeredHeight;
        unsigned pitches[3] = {}, lines[3] = {};
        // Runs with outputLock held. The callback can still ask for the media's tracks, which
        // takes trackLock, but setting callbacks or releasing a player from here would deadlock. A
        // return of 0 is a refusal, and the next picture asks again.
        if (o.format(&o.opaque, chroma, &width, &height, pitches, lines) == 0)
            return false;
        o.formatted = true;
        o.width = width;
        o.height = height;
        o.pitch = pitches[0];
        o.lines = lines[0];
    }
    void *planes[3] = {};
    void *picture = o.lock(o.opaque, planes);
    // Just the first plane is filled: a pitch of 640 with 480 lines sets 307200 bytes. Without a
    // format callback both are 0 and nothing is written.
    if (planes[0])
        std::memset(planes[0], luma, size_t(o.pitch) * o.lines);
    o.display(o.opaque, picture);
    return true;
}

unsigned FakeVlc::pictureWidth()
{
    QMutexLocker locker(&state().outputLock);
    // value() yields a default Output for an unknown player, so the width is 0 after its release
    // too, and no entry is added to the map.
    return state().outputs.value(state().lastOutput).width;
}

unsigned FakeVlc::pictureHeight()
{
    QMutexLocker locker(&state().outputLock);
    return state().outputs.value(state().lastOutput).height;
}

extern "C" {

libvlc_instance_t *libvlc_new(int argc, const char *const *argv)
{
    State &s = state();
    // Recorded ahead of the failure check, so a refused attempt shows in the log as well; two
    // arguments give "new 2 with arguments".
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
    // A handle of its own, so that its output is told apart from another player's.
    return reinterpret_cast<libvlc_media_player_t *>(new char(0));
}

void libvlc_media_player_release(libvlc_media_player_t *player)
{
    State &s = state();
    // Makes a forgotten detach visible in the log. The listener list is common to all players, so
    // an attachment made for another one counts here too.
    record(QString::fromLatin1(s.listeners.isEmpty() ? "player_release"
                                                     : "player_release with listeners"));
    --s.players;
    {
        // Its video output ends with it.
        QMutexLocker locker(&s.outputLock);
        // Removed before the handle is freed: a later player could get the same address and would
        // inherit these callbacks.
        s.outputs.remove(player);
    }
    delete reinterpret_cast<char *>(player);
}

libvlc_event_manager_t *libvlc_media_player_event_manager(libvlc_media_player_t *)
{
    return reinterpret_cast<libvlc_event_manager_t *>(&eventManagerToken);
}

int libvlc_event_attach(libvlc_event_manager_t *, libvlc_event_type_t type,
                        libvlc_callback_t callback, void *data)
{
    State &s = state();
    // Recorded before eventLock is taken, so the entry appears even while a running event holds
    // the call up.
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
    // Runs backwards so that a removal does not shift entries still to be visited. With A, B, A
    // attached, detaching A takes out index 2, then 0, and leaves B.
    for (int i = s.listeners.size() - 1; i >= 0; --i) {
        const Listener &l = s.listeners.at(i);
        if (l.type == type && l.callback == callback && l.data == data)
            s.listeners.remove(i);
    }
}

void libvlc_media_player_set_xwindow(libvlc_media_player_t *, uint32_t drawable)
{
    // The same words as for a Windows handle, so expected call lists do not depend on the
    // platform.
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
    // Returns at once rather than waiting, since this thread cannot handle the queued message
    // below while it is blocked here.
    if (app && QThread::currentThread() == app->thread()) {
        record(QStringLiteral("stop on the GUI thread"));
        return;
    }
    if (app) {
        // Shared with the queued lambda: if the wait gives up after 5 seconds, the message may
        // still be delivered later and needs a live semaphore.
        auto handled = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            app, [handled] { handled->release(); }, Qt::QueuedConnection);
        if (!handled->tryAcquire(1, 5000)) {
            record(QStringLiteral("stop found the GUI thread deaf"));
            return;
        }
    }
    // Recorded before the hang, so a stop that does not come back is still in the log. The loop
    // looks at the flag every 5 ms or so.
    record(QStringLiteral("stop"));
    while (s.stopsHang)
        QThread::msleep(5);
}

void libvlc_media_retain(libvlc_media_t *)
{
    record(QStringLiteral("media_retain"));
    ++state().media;
}

libvlc_media_t *libvlc_media_player_get_media(libvlc_media_player_t *)
{
    record(QStringLiteral("get_media"));
    // The caller receives a reference of its own and has to release it, or liveMedia() stays above
    // zero.
    ++state().media;
    return reinterpret_cast<libvlc_media_t *>(&mediaToken);
}

// Hands out a fresh copy of the track, so later changes to the state do not reach it. The caller
// gives it back through libvlc_media_tracks_release.
unsigned libvlc_media_tracks_get(libvlc_media_t *, libvlc_media_track_t ***tracks)
{
    State &s = state();
    QMutexLocker locker(&s.trackLock);
    if (s.videoTrack.i_width == 0 && s.videoTrack.i_height == 0) {
        *tracks = nullptr;
        return 0;
    }
    auto *track = new libvlc_media_track_t{};
    track->i_type = libvlc_track_video;
    track->video = new libvlc_video_track_t(s.videoTrack);
    *tracks = new libvlc_media_track_t *[1] { track };
    return 1;
}

void libvlc_media_tracks_release(libvlc_media_track_t **tracks, unsigned count)
{
    // Undoes the allocations in reverse: the video part, the track, then the array. A null array
    // with a count of 0 passes through harmlessly.
    for (unsigned i = 0; i < count; ++i) {
        delete tracks[i]->video;
        delete tracks[i];
    }
    delete[] tracks;
}

void libvlc_video_set_callbacks(libvlc_media_player_t *player, libvlc_video_lock_cb lock,
                                libvlc_video_unlock_cb, libvlc_video_display_cb display,
                                void *opaque)
{
    record(QStringLiteral("set_callbacks"));
    State &s = state();
    QMutexLocker locker(&s.outputLock);
    // Adds an entry for a new player or updates the one it has, so the two callback setters can
    // come in either order. This one also makes the player the target of showPicture().
    Output &o = s.outputs[player];
    o.lock = lock;
    o.display = display;
    o.opaque = opaque;
    s.lastOutput = player;
}

void libvlc_video_set_format_callbacks(libvlc_media_player_t *player, libvlc_video_format_cb setup,
                                       libvlc_video_cleanup_cb cleanup)
{
    State &s = state();
    QMutexLocker locker(&s.outputLock);
    Output &o = s.outputs[player];
    o.format = setup;
    o.cleanup = cleanup;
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
