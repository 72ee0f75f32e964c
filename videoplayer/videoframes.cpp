#include "videoframes.h"

#include "vlcapi.h"

#include <QMutexLocker>
#include <cstring>

namespace {

// How long the output is refused while the decoder's own size is not known yet; then the best
// size known is taken.
const int DecodedSizeWaitMs = 3000;
// A decoder's buffer is its pictures' size rounded up to its alignment and a few rows more.
const unsigned MaxPadding = 64;

unsigned roundUp(unsigned value, unsigned step)
{
    return (value + step - 1) / step * step;
}

} // namespace

VideoFrames::VideoFrames() = default;

VideoFrames::~VideoFrames()
{
    if (m_media)
        libvlc_media_release(m_media);
}

void VideoFrames::close()
{
    QMutexLocker locker(&m_mutex);
    m_closed = true;
}

void VideoFrames::attach(libvlc_media_player_t *player, libvlc_media_t *media)
{
    m_media = media;
    libvlc_media_retain(m_media);
    libvlc_video_set_callbacks(player, &VideoFrames::onLock, nullptr, &VideoFrames::onDisplay,
                               this);
    libvlc_video_set_format_callbacks(player, &VideoFrames::onFormat, &VideoFrames::onCleanup);
}

bool VideoFrames::decodedSize(unsigned offeredWidth, unsigned offeredHeight, unsigned *width,
                              unsigned *height)
{
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(m_media, &tracks);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        const libvlc_media_track_t *track = tracks[i];
        if (track->i_type != libvlc_track_video || !track->video)
            continue;
        const libvlc_video_track_t *video = track->video;
        // Until the decoder has reported its format, the track is what the input said (its SDP:
        // missing, or wrong); the decoder's report always carries an aspect ratio.
        found = video->i_sar_den > 0 && video->i_width > 0 && video->i_height > 0 &&
                video->i_width <= offeredWidth && video->i_height <= offeredHeight &&
                offeredWidth - video->i_width < MaxPadding &&
                offeredHeight - video->i_height < MaxPadding;
        if (found) {
            *width = video->i_width;
            *height = video->i_height;
        }
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    return found;
}

unsigned VideoFrames::onFormat(void **opaque, char *chroma, unsigned *width, unsigned *height,
                               unsigned *pitches, unsigned *lines)
{
    auto *self = static_cast<VideoFrames *>(*opaque);
    // libvlc offers the decoder's buffer (1280 x 738 for a 720-line H.264 picture) and scales
    // the picture to whatever size is returned: only the decoded size keeps it as it is. The
    // decoder reports it right after its first output is set up, so a refusal now has the
    // decoder try again with its next picture, by which time the size is known.
    unsigned decodedWidth = 0, decodedHeight = 0;
    if (self->decodedSize(*width, *height, &decodedWidth, &decodedHeight)) {
        *width = decodedWidth;
        *height = decodedHeight;
    } else if (!self->m_refusing.isValid()) {
        self->m_refusing.start();
        return 0;
    } else if (self->m_refusing.elapsed() < DecodedSizeWaitMs) {
        return 0;
    }
    self->m_refusing.invalidate();
    std::memcpy(chroma, "I420", 4);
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

void VideoFrames::onCleanup(void *opaque)
{
    auto *self = static_cast<VideoFrames *>(opaque);
    std::vector<unsigned char>().swap(self->m_buffer);
    self->m_width = self->m_height = 0;
}

void *VideoFrames::onLock(void *opaque, void **planes)
{
    auto *self = static_cast<VideoFrames *>(opaque);
    unsigned char *y = self->m_buffer.data();
    const size_t ySize = size_t(self->m_pitch) * self->m_lines;
    planes[0] = y;
    planes[1] = y + ySize;
    planes[2] = y + ySize + ySize / 4;
    return nullptr;
}

void VideoFrames::onDisplay(void *opaque, void *)
{
    auto *self = static_cast<VideoFrames *>(opaque);
    QMutexLocker locker(&self->m_mutex);
    if (self->m_closed || self->m_width == 0 || self->m_height == 0)
        return;
    self->picture(self->m_buffer.data(), int(self->m_width), int(self->m_height),
                  int(self->m_pitch));
}
