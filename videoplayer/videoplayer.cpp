#include "videoplayer.h"

#include "playerstop.h"
#include "videoengine.h"
#include "videoframes.h"
#include "videosurface.h"
#include "vlcapi.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<unsigned> playersMade{0};

// The end and errors always; the elementary streams' comings and goings when asked.
const libvlc_event_type_t EndEvents[] = {libvlc_MediaPlayerEndReached,
                                         libvlc_MediaPlayerEncounteredError};
const libvlc_event_type_t TrackEvents[] = {libvlc_MediaPlayerESAdded, libvlc_MediaPlayerESDeleted};

} // namespace

VideoPlayer::VideoPlayer(VideoEngine *engine, const QString &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_number(++playersMade)
{
    libvlc_instance_t *instance = engine ? engine->instance() : nullptr;
    libvlc_media_t *media =
        instance ? libvlc_media_new_location(instance, url.toUtf8().constData()) : nullptr;
    if (!media)
        return;
    m_player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
}

VideoPlayer::~VideoPlayer()
{
    if (m_state == State::Ready)
        releaseNow();
    else if (m_state == State::Playing)
        stop();
    // A surface libvlc still draws into stays with its host until the host goes.
    if (m_state == State::Stopped)
        delete m_surface;
}

void VideoPlayer::showIn(QWidget *host)
{
    if (!m_player || m_surface)
        return;
    m_surface = new VideoSurface(host);
#if defined(Q_OS_WIN)
    libvlc_media_player_set_hwnd(m_player, reinterpret_cast<void *>(m_surface->winId()));
#elif defined(Q_OS_DARWIN)
    libvlc_media_player_set_nsobject(m_player, reinterpret_cast<void *>(m_surface->winId()));
#else
    libvlc_media_player_set_xwindow(m_player, uint32_t(m_surface->winId()));
#endif
}

void VideoPlayer::deliverTo(std::unique_ptr<VideoFrames> frames)
{
    if (!m_player || m_frames || !frames)
        return;
    m_frames = std::move(frames);
    libvlc_media_t *media = libvlc_media_player_get_media(m_player);
    m_frames->attach(m_player, media);
    libvlc_media_release(media);
}

void VideoPlayer::watchTracks()
{
    m_watchTracks = true;
}

bool VideoPlayer::play()
{
    if (!m_player || m_state != State::Ready)
        return false;
    attachEvents(true);
    if (libvlc_media_player_play(m_player) != -1) {
        m_state = State::Playing;
        return true;
    }
    attachEvents(false);
    releaseNow();
    return false;
}

void VideoPlayer::stop()
{
    if (m_state != State::Playing)
        return;
    m_state = State::Stopping;
    // What the operator sees ends now, whatever libvlc's stop takes.
    if (m_surface) {
        QWidget *host = m_surface->parentWidget();
        m_surface->hide();
        if (host)
            host->repaint();
    }
    if (m_frames)
        m_frames->close();
    // Detaching waits for a report being made: none comes after this.
    attachEvents(false);
    libvlc_media_player_t *player = m_player;
    m_player = nullptr;
    VideoFrames *frames = m_frames.release();
    PlayerStop::begin(
        player, [frames] { delete frames; }, this,
        [this] {
            m_state = State::Stopped;
            delete m_surface;
#if defined(__GLIBC__)
            // Hand the stream's freed buffers back to the system rather than keep them.
            malloc_trim(0);
#endif
            emit stopped(m_number);
        });
}

void VideoPlayer::releaseNow()
{
    if (m_player)
        libvlc_media_player_release(m_player);
    m_player = nullptr;
    m_frames.reset();
    delete m_surface;
    m_state = State::Stopped;
}

void VideoPlayer::attachEvents(bool on)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    const auto each = [&](const libvlc_event_type_t type) {
        if (on)
            libvlc_event_attach(events, type, &VideoPlayer::onEvent, this);
        else
            libvlc_event_detach(events, type, &VideoPlayer::onEvent, this);
    };
    for (const libvlc_event_type_t type : EndEvents)
        each(type);
    if (m_watchTracks) {
        for (const libvlc_event_type_t type : TrackEvents)
            each(type);
    }
}

void VideoPlayer::onEvent(const libvlc_event_t *event, void *player)
{
    // On one of libvlc's threads, which must not call back into the player: the news goes to
    // the player's own thread.
    auto *self = static_cast<VideoPlayer *>(player);
    const int type = event->type;
    int trackType = 0, trackId = 0;
    if (type == libvlc_MediaPlayerESAdded || type == libvlc_MediaPlayerESDeleted) {
        trackType = event->u.media_player_es_changed.i_type;
        trackId = event->u.media_player_es_changed.i_id;
    }
    QMetaObject::invokeMethod(
        self, [self, type, trackType, trackId] { self->report(type, trackType, trackId); },
        Qt::QueuedConnection);
}

void VideoPlayer::report(int type, int trackType, int trackId)
{
    // A report handled after the stop began is old news: it must not reach an owner that has
    // moved on to another stream.
    if (m_state != State::Playing)
        return;
    if (type == libvlc_MediaPlayerESAdded)
        emit trackAdded(m_number, trackType, trackId);
    else if (type == libvlc_MediaPlayerESDeleted)
        emit trackRemoved(m_number, trackType, trackId);
    else
        emit ended(m_number);
}
