#ifndef VIDEOFRAMES_H
#define VIDEOFRAMES_H

#include <QElapsedTimer>
#include <QMutex>
#include <vector>

struct libvlc_media_player_t;
struct libvlc_media_t;

// The callbacks output: libvlc decodes into memory, I420 at the picture size the stream's own
// parameter sets give as decoded (neither the size its SDP states, nor the decoder's padded
// buffer), and every picture it displays is handed to picture() on libvlc's video thread.
class VideoFrames
{
public:
    VideoFrames();
    virtual ~VideoFrames();
    VideoFrames(const VideoFrames &) = delete;
    VideoFrames &operator=(const VideoFrames &) = delete;

    // After this returns picture() is not called again, though libvlc may go on decoding until
    // its stop ends. Any thread.
    void close();

protected:
    // One displayed picture: its luma plane, `width` x `height`, rows `pitch` bytes apart. libvlc
    // shows the last picture again when no new one comes (about every 80 ms), and hands it over
    // again each time.
    virtual void picture(const unsigned char *luma, int width, int height, int pitch) = 0;

private:
    friend class VideoPlayer;
    // Installs the callbacks on a player of `media` before it plays.
    void attach(libvlc_media_player_t *player, libvlc_media_t *media);

    static unsigned onFormat(void **opaque, char *chroma, unsigned *width, unsigned *height,
                             unsigned *pitches, unsigned *lines);
    static void onCleanup(void *opaque);
    static void *onLock(void *opaque, void **planes);
    static void onDisplay(void *opaque, void *picture);
    bool decodedSize(unsigned offeredWidth, unsigned offeredHeight, unsigned *width,
                     unsigned *height);

    libvlc_media_t *m_media = nullptr;
    QMutex m_mutex;
    bool m_closed = false;

    // Written by the format callback, read by the picture callbacks: all on libvlc's video
    // output thread, which runs them one after the other.
    // Since the first of the refusals while the decoded size is not known.
    QElapsedTimer m_refusing;
    std::vector<unsigned char> m_buffer;
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_pitch = 0;
    unsigned m_lines = 0;
};

#endif // VIDEOFRAMES_H
