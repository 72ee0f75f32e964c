/*
 * Wraps a libvlc instance and its media player for tests. The caller's thread starts, polls and
 * stops playback, while libvlc delivers log messages from its own threads; a mutex guards the list
 * they share. Except for the destructor, the playback methods use the player unchecked, so
 * isValid() must hold first.
 */
#include "vlcplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <future>

namespace {
// Far beyond what a stop may take; only a hang gets here.
const int StopHangMs = 10000;
} // namespace

VlcPlayer::VlcPlayer(bool captureLog)
{
    m_vlc = libvlc_new(0, nullptr);
    if (!m_vlc)
        return;
    if (captureLog)
        libvlc_log_set(m_vlc, &VlcPlayer::onLog, this);
    m_player = libvlc_media_player_new(m_vlc);
}

VlcPlayer::~VlcPlayer()
{
    // The player goes before the instance it was made from, and the log callback is unset before
    // the mutex and the list it writes to are destroyed.
    if (m_player) {
        stop();
        libvlc_media_player_release(m_player);
    }
    if (m_vlc) {
        libvlc_log_unset(m_vlc);
        libvlc_release(m_vlc);
    }
}

void VlcPlayer::play(const QString &url, QWidget *window, const QStringList &options)
{
    libvlc_media_t *media = libvlc_media_new_location(m_vlc, url.toUtf8().constData());
    for (const QString &option : options)
        libvlc_media_add_option(media, option.toUtf8().constData());
    libvlc_media_player_set_media(m_player, media);
    // The player holds its own reference to the media, so the one from creation is given up here.
    libvlc_media_release(media);
    // The window has to be set before playback starts, or libvlc would open one of its own.
    if (window)
        libvlc_media_player_set_xwindow(m_player, static_cast<uint32_t>(window->winId()));
    libvlc_media_player_play(m_player);
}

qint64 VlcPlayer::stop()
{
    QElapsedTimer timer;
    timer.start();
    libvlc_media_player_t *player = m_player;
    // The stop runs on another thread so that this one can give up waiting. The caller is still
    // blocked meanwhile and handles no events.
    auto done = std::async(std::launch::async, [player] { libvlc_media_player_stop(player); });
    if (done.wait_for(std::chrono::milliseconds(StopHangMs)) != std::future_status::ready) {
        std::fprintf(stderr, "FAIL: libvlc_media_player_stop has not returned after %d ms\n",
                     StopHangMs);
        std::fflush(stderr);
        // Returning would not help: the future's destructor waits for the hung thread. _Exit runs
        // no destructors and need not flush streams, hence the fflush before it.
        std::_Exit(1);
    }
    return timer.elapsed();
}

libvlc_state_t VlcPlayer::state() const
{
    return libvlc_media_player_get_state(m_player);
}

bool VlcPlayer::hasEnded() const
{
    const libvlc_state_t s = state();
    // A player stopped by stop() is in neither state, so it does not count as ended.
    return s == libvlc_Ended || s == libvlc_Error;
}

bool VlcPlayer::waitForEnd(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The state is checked before the time, so an ended player gives true even with a timeout of
    // 0.
    while (!hasEnded()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

VlcPlayer::Stats VlcPlayer::stats() const
{
    Stats result;
    // This call adds a reference to the media, which is released at the end.
    libvlc_media_t *media = libvlc_media_player_get_media(m_player);
    if (!media)
        return result;
    libvlc_media_stats_t stats;
    // If libvlc has no statistics, the counts stay zero.
    if (libvlc_media_get_stats(media, &stats)) {
        result.decodedPictures = stats.i_decoded_video;
        result.displayedPictures = stats.i_displayed_pictures;
        result.lostPictures = stats.i_lost_pictures;
    }
    libvlc_media_release(media);
    return result;
}

VlcPlayer::Tracks VlcPlayer::tracks() const
{
    Tracks result;
    libvlc_media_t *media = libvlc_media_player_get_media(m_player);
    if (!media)
        return result;
    libvlc_media_track_t **list = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &list);
    for (unsigned i = 0; i < count; ++i) {
        if (list[i]->i_type == libvlc_track_video)
            ++result.video;
        else if (list[i]->i_type == libvlc_track_audio)
            ++result.audio;
        else
            ++result.other;
    }
    if (list)
        libvlc_media_tracks_release(list, count);
    libvlc_media_release(media);
    return result;
}

QList<VlcPlayer::LogLine> VlcPlayer::log() const
{
    // The copy is made under the lock, so callers can walk it while libvlc goes on logging.
    QMutexLocker lock(&m_mutex);
    return m_log;
}

bool VlcPlayer::logContains(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    for (const LogLine &line : m_log)
        if (line.text.contains(text))
            return true;
    return false;
}

QString VlcPlayer::logText() const
{
    QMutexLocker lock(&m_mutex);
    QString all;
    for (const LogLine &line : m_log)
        all += QStringLiteral("[%1] %2\n").arg(line.module, line.text);
    return all;
}

// Static because libvlc takes a plain C callback; data is the object given to libvlc_log_set.
void VlcPlayer::onLog(void *data, int level, const libvlc_log_t *ctx, const char *fmt, va_list args)
{
    auto *self = static_cast<VlcPlayer *>(data);
    const char *module = nullptr;
    const char *file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(ctx, &module, &file, &line);
    char text[4096];
    // The arguments are valid only during this call, so the text is formatted now; anything beyond
    // 4095 bytes is cut off.
    std::vsnprintf(text, sizeof(text), fmt, args);
    QMutexLocker lock(&self->m_mutex);
    self->m_log.append({QString::fromUtf8(module ? module : ""), level, QString::fromUtf8(text)});
}
