#include "framesource.h"

#include "framemailbox.h"
#include "vlclog.h"
#include "vlcpluginpath.h"

#include <QHostAddress>
#include <QImage>
#include <cstring>
#if defined(_MSC_VER)
// libvlc's headers use the POSIX ssize_t, which MSVC lacks.
#include <BaseTsd.h>
typedef SSIZE_T ssize_t;
#endif
#include <vlc/vlc.h>

namespace {

unsigned roundUp(unsigned value, unsigned step)
{
    return (value + step - 1) / step * step;
}

} // namespace

FrameSource::FrameSource(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    VlcPluginPath::addBundledFolder();
    // The measurement has no use for sound: no audio track is played, whatever the stream
    // carries (libvlc still opens an audio device with each player, its failures logged).
    const char *const arguments[] = {"--no-audio"};
    m_vlc = libvlc_new(1, arguments);
    // libvlc's warnings (no sound server, no session bus) are no concern of the operator's.
    if (m_vlc)
        VlcLog::attach(m_vlc);
}

FrameSource::~FrameSource()
{
    stop();
    if (m_vlc)
        libvlc_release(m_vlc);
}

QString FrameSource::streamUrl(const QString &addressOrUrl)
{
    if (addressOrUrl.contains(QLatin1String("://")))
        return addressOrUrl;
    QString host = addressOrUrl;
    QHostAddress literal;
    if (literal.setAddress(addressOrUrl) && literal.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + addressOrUrl + QLatin1Char(']');
    return QStringLiteral("rtsp://") + host + QLatin1Char('/') + QString::number(1);
}

void FrameSource::addMailbox(FrameMailbox *mailbox)
{
    m_mailboxes.append(mailbox);
}

double FrameSource::now() const
{
    return m_clock.nsecsElapsed() / 1e9;
}

bool FrameSource::play(const QString &url)
{
    stop();
    if (!m_vlc)
        return false;
    m_url = url;
    libvlc_media_t *media = libvlc_media_new_location(m_vlc, url.toUtf8().constData());
    if (!media)
        return false;
    m_player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (!m_player)
        return false;
    libvlc_video_set_callbacks(m_player, &FrameSource::lockCallback, nullptr,
                               &FrameSource::displayCallback, this);
    libvlc_video_set_format_callbacks(m_player, &FrameSource::formatCallback,
                                      &FrameSource::cleanupCallback);
    ++m_streamNumber;
    watchPlayer(true);
    if (libvlc_media_player_play(m_player) == -1) {
        watchPlayer(false);
        libvlc_media_player_release(m_player);
        m_player = nullptr;
        return false;
    }
    return true;
}

void FrameSource::stop()
{
    if (!m_player)
        return;
    watchPlayer(false);
    // Returns once the video output has ended, so no callback runs after this.
    libvlc_media_player_stop(m_player);
    libvlc_media_player_release(m_player);
    m_player = nullptr;
}

unsigned FrameSource::formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height,
                                     unsigned *pitches, unsigned *lines)
{
    auto *self = static_cast<FrameSource *>(*opaque);
    std::memcpy(chroma, "I420", 4);
    // libvlc offers the decoder's buffer size, which has rows of padding (738 for a 720-line
    // H.264 picture), and scales the picture to whatever size is returned here: keep the
    // stream's own size, or the measurement would read a stretched picture.
    unsigned visibleWidth = 0, visibleHeight = 0;
    if (self->streamSize(&visibleWidth, &visibleHeight) && visibleWidth <= *width &&
        visibleHeight <= *height) {
        *width = visibleWidth;
        *height = visibleHeight;
    }
    self->m_width = *width;
    self->m_height = *height;
    // Rows on 32-byte boundaries and whole macroblock rows, as the decoder's own pictures have.
    self->m_pitch = roundUp(*width, 32);
    self->m_lines = roundUp(*height, 16);
    pitches[0] = self->m_pitch;
    pitches[1] = pitches[2] = self->m_pitch / 2;
    lines[0] = self->m_lines;
    lines[1] = lines[2] = self->m_lines / 2;
    self->m_buffer.assign(size_t(self->m_pitch) * self->m_lines * 3 / 2, 0);
    return 1;
}

bool FrameSource::streamSize(unsigned *width, unsigned *height) const
{
    libvlc_media_t *media = libvlc_media_player_get_media(m_player);
    if (!media)
        return false;
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        const libvlc_media_track_t *track = tracks[i];
        if (track->i_type == libvlc_track_video && track->video && track->video->i_width > 0 &&
            track->video->i_height > 0) {
            *width = track->video->i_width;
            *height = track->video->i_height;
            found = true;
        }
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return found;
}

void FrameSource::cleanupCallback(void *opaque)
{
    auto *self = static_cast<FrameSource *>(opaque);
    std::vector<unsigned char>().swap(self->m_buffer);
}

void *FrameSource::lockCallback(void *opaque, void **planes)
{
    auto *self = static_cast<FrameSource *>(opaque);
    unsigned char *y = self->m_buffer.data();
    const size_t ySize = size_t(self->m_pitch) * self->m_lines;
    planes[0] = y;
    planes[1] = y + ySize;
    planes[2] = y + ySize + ySize / 4;
    return nullptr;
}

void FrameSource::displayCallback(void *opaque, void *)
{
    auto *self = static_cast<FrameSource *>(opaque);
    if (self->m_width == 0 || self->m_height == 0 || self->m_mailboxes.isEmpty())
        return;
    QImage grey(int(self->m_width), int(self->m_height), QImage::Format_Grayscale8);
    if (grey.isNull())
        return;
    const unsigned char *row = self->m_buffer.data();
    for (int y = 0; y < grey.height(); ++y, row += self->m_pitch)
        std::memcpy(grey.scanLine(y), row, self->m_width);
    const double time = self->now();
    for (FrameMailbox *mailbox : qAsConst(self->m_mailboxes))
        mailbox->post(grey, time);
}

void FrameSource::watchPlayer(bool on)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    for (const libvlc_event_type_t type :
         {libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError}) {
        if (on)
            libvlc_event_attach(events, type, &FrameSource::onPlayerEvent, this);
        else
            libvlc_event_detach(events, type, &FrameSource::onPlayerEvent, this);
    }
}

void FrameSource::onPlayerEvent(const libvlc_event_t *, void *source)
{
    // On one of libvlc's threads, which must not call back into the player.
    auto *self = static_cast<FrameSource *>(source);
    const unsigned stream = self->m_streamNumber.load();
    QMetaObject::invokeMethod(
        self, [self, stream] { self->onInputEnded(stream); }, Qt::QueuedConnection);
}

void FrameSource::onInputEnded(unsigned stream)
{
    // News from a player stopped or replaced meanwhile is old.
    if (stream != m_streamNumber || !m_player)
        return;
    stop();
    emit streamEnded();
}
