/*
 * Opens a stream with libavformat and decodes its video on a worker thread, which leaves the
 * newest luma plane for the test's thread to copy. open() connects, probes and sets up the decoder
 * on the caller's thread and starts the worker only once all of that succeeded. From then until
 * close() has joined the worker, the format and codec contexts are the worker's alone. The stop
 * flag, the end flag and the picture count are shared as atomics, and a mutex guards the picture.
 */
#include "streamprobe.h"

#include <QElapsedTimer>
#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

struct StreamProbe::Context
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    int stream = -1;
    std::atomic<bool> *stop = nullptr;
    std::atomic<qint64> deadlineUs{0}; // 0: none, only the stop flag counts
};

namespace {

// libavformat polls this during blocking I/O.
int interrupt(void *opaque)
{
    // Returning 1 makes libavformat abandon the blocking call, so close() can break into a read.
    // The deadline is loaded once, so both tests see the same value.
    const auto *ctx = static_cast<const StreamProbe::Context *>(opaque);
    const qint64 deadline = ctx->deadlineUs;
    return ctx->stop->load() || (deadline && av_gettime_relative() > deadline) ? 1 : 0;
}

} // namespace

StreamProbe::~StreamProbe()
{
    close();
}

bool StreamProbe::open(const QString &url, int timeoutMs, QString *error)
{
    close();
    av_log_set_level(AV_LOG_ERROR);
    m_stop = false;
    m_ended = false;
    m_frames = 0;
    m_ctx = new Context;
    m_ctx->stop = &m_stop;
    m_ctx->deadlineUs = av_gettime_relative() + qint64(timeoutMs) * 1000;
    AVFormatContext *format = avformat_alloc_context();
    // The callback has to be in place before avformat_open_input() blocks, hence the context
    // allocated by hand.
    format->interrupt_callback.callback = interrupt;
    format->interrupt_callback.opaque = m_ctx;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    // Socket I/O time-out, microseconds: a stream that stalls ends the probe.
    av_dict_set(&options, "timeout", "3000000", 0);
    int rc = avformat_open_input(&format, url.toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc >= 0) {
        format->probesize = 32 * 1024;
        rc = avformat_find_stream_info(format, nullptr);
    }
    const bool timedOut = av_gettime_relative() > m_ctx->deadlineUs;
    // Zero switches the deadline off; otherwise it would cut off the worker's reads later on.
    m_ctx->deadlineUs = 0;
    if (rc < 0 || timedOut) {
        char text[256] = {};
        av_strerror(rc, text, sizeof text);
        *error = timedOut ? QStringLiteral("opening %1 timed out").arg(url)
                          : QStringLiteral("cannot open %1: %2").arg(url, QString::fromUtf8(text));
        // A failed avformat_open_input() has already freed the context and nulled the pointer; a
        // failed probe has not.
        if (format)
            avformat_close_input(&format);
        delete m_ctx;
        m_ctx = nullptr;
        return false;
    }
    m_ctx->format = format;
    m_ctx->stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_ctx->stream < 0) {
        *error = QStringLiteral("%1 has no video").arg(url);
        close();
        return false;
    }
    const AVCodecParameters *par = format->streams[m_ctx->stream]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
    m_codec = decoder ? QString::fromLatin1(decoder->name) : QString();
    m_ctx->codec = avcodec_alloc_context3(decoder);
    if (m_ctx->codec) // a picture as soon as its packets are in, as a live viewer wants
        m_ctx->codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (!decoder || avcodec_parameters_to_context(m_ctx->codec, par) < 0 ||
        avcodec_open2(m_ctx->codec, decoder, nullptr) < 0) {
        *error = QStringLiteral("no decoder for %1").arg(url);
        close();
        return false;
    }
    // Started last, because run() uses m_ctx without a lock.
    m_thread = std::thread([this] { run(); });
    return true;
}

void StreamProbe::close()
{
    // The order matters: raise the flag, join the worker, and only then free the contexts it was
    // using.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_ctx) {
        if (m_ctx->codec)
            avcodec_free_context(&m_ctx->codec);
        if (m_ctx->format)
            avformat_close_input(&m_ctx->format);
        delete m_ctx;
        m_ctx = nullptr;
    }
}

void StreamProbe::run()
{
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    while (!m_stop) {
        if (av_read_frame(m_ctx->format, packet) < 0)
            break;
        if (packet->stream_index == m_ctx->stream &&
            avcodec_send_packet(m_ctx->codec, packet) >= 0) {
            while (avcodec_receive_frame(m_ctx->codec, frame) >= 0) {
                // Copied row by row because the strides differ: QImage pads rows to 4 bytes, so a
                // 322-pixel row takes 324, while the decoder's linesize has its own padding.
                QImage luma(frame->width, frame->height, QImage::Format_Grayscale8);
                for (int y = 0; y < frame->height; ++y)
                    memcpy(luma.scanLine(y), frame->data[0] + y * frame->linesize[0],
                           size_t(frame->width));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_latest = luma;
                }
                // Counted after the picture is stored, so whoever sees the new count finds that
                // picture or a newer one in latest().
                ++m_frames;
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    m_ended = true;
}

bool StreamProbe::waitForFrames(int count, int timeoutMs)
{
    // Relative to now: with 10 pictures decoded, a count of 2 waits for the 12th.
    const int target = m_frames + count;
    QElapsedTimer t;
    t.start();
    while (m_frames < target) {
        if (m_ended || t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

QImage StreamProbe::latest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latest;
}
