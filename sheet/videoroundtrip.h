#ifndef VIDEOROUNDTRIP_H
#define VIDEOROUNDTRIP_H

#include <QImage>
#include <QString>
#include <QVector>

// Pictures through a camera's encoder and a player's decoder, by the ffmpeg program: H.264 at a
// camera's bit rate (B-frames, a key frame a second), or MJPEG. What comes back is the decoded
// picture's Y plane as libvlc hands it on in I420: video range (16 to 235) for either codec, as
// the camera's full-range grey in goes (MJPEG keeps full range in the stream; the player scales).
class VideoRoundTrip
{
public:
    enum class Codec { H264, Mjpeg };
    struct Options
    {
        Codec codec = Codec::H264;
        int kilobitsPerSecond = 2000; // H.264
        int bFrames = 2;              // H.264
        int jpegQuality = 5;          // MJPEG: ffmpeg's -q:v, 2 (best) to 31
        int fps = 25;
    };
    // Format_Grayscale8 frames of one size in, the decoded frames out; empty with error set when
    // ffmpeg is missing or fails.
    static QVector<QImage> through(const QVector<QImage> &frames, const Options &options,
                                   QString *error = nullptr);
};

#endif // VIDEOROUNDTRIP_H
