/*
 * Sends a run of grey pictures through one ffmpeg encode and one ffmpeg decode and returns the
 * luma planes that come out. The frames go into a headerless file in a temporary folder, run()
 * makes the coded file from it and then a raw yuv420p file from that, and the result is cut into
 * pictures by byte count alone. Both ffmpeg calls block the caller, and the folder is deleted when
 * the function returns.
 */
#include "videoroundtrip.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

namespace {

bool run(const QStringList &args, QString *error)
{
    QProcess ffmpeg;
    // Merged so that readAll() below also returns what ffmpeg writes to stderr, where its messages
    // go.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
    if (!ffmpeg.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("cannot start ffmpeg");
        return false;
    }
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        // Matters after a timeout, when ffmpeg still runs; the second wait lets it end before its
        // output is read for the message.
        ffmpeg.kill();
        ffmpeg.waitForFinished(5000);
        if (error)
            *error = QStringLiteral("ffmpeg %1: %2")
                         .arg(args.join(' '), QString::fromLocal8Bit(ffmpeg.readAll()));
        return false;
    }
    return true;
}

} // namespace

QVector<QImage> VideoRoundTrip::through(const QVector<QImage> &frames, const Options &options,
                                        QString *error)
{
    QVector<QImage> out;
    QTemporaryDir dir;
    if (frames.isEmpty() || !dir.isValid()) {
        if (error)
            *error = QStringLiteral("no frames, or no temporary folder");
        return out;
    }
    // The first frame's size stands for the whole run: every frame must have it, since rows are
    // written and cut by this width and height.
    const QSize size = frames.first().size();
    QFile raw(dir.filePath(QStringLiteral("in.gray")));
    if (!raw.open(QIODevice::WriteOnly))
        return out;
    for (const QImage &frame : frames) {
        // Rows are written one at a time because QImage pads them to a multiple of 4 bytes: a row
        // 1922 pixels wide takes 1924.
        const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < size.height(); ++y)
            raw.write(reinterpret_cast<const char *>(grey.constScanLine(y)), size.width());
    }
    raw.close();
    const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    // Raw video has no header, so format, size and rate must stand before -i to describe the
    // input.
    QStringList encode{"-f", "rawvideo",    "-pix_fmt", "gray",
                       "-s", sizeText,      "-r",       QString::number(options.fps),
                       "-i", raw.fileName()};
    QString coded;
    if (options.codec == Codec::H264) {
        const QString rate = QStringLiteral("%1k").arg(options.kilobitsPerSecond);
        coded = dir.filePath(QStringLiteral("out.264"));
        // x264's rate control follows its thread count, which follows the machine's cores:
        // a fixed count makes the same stream on every machine.
        encode << QStringList{"-c:v",     "libx264",
                              "-threads", "2",
                              "-preset",  "veryfast",
                              "-b:v",     rate,
                              "-maxrate", rate,
                              "-bufsize", rate,
                              "-bf",      QString::number(options.bFrames),
                              "-g",       QString::number(options.fps),
                              "-pix_fmt", "yuv420p",
                              "-f",       "h264",
                              coded};
    } else {
        coded = dir.filePath(QStringLiteral("out.avi"));
        encode << QStringList{"-c:v",     "mjpeg",    "-q:v", QString::number(options.jpegQuality),
                              "-pix_fmt", "yuvj420p", coded};
    }
    const QString decoded = dir.filePath(QStringLiteral("out.yuv"));
    if (!run(encode, error) ||
        !run({"-i", coded, "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded}, error))
        return out;
    QFile yuv(decoded);
    if (!yuv.open(QIODevice::ReadOnly))
        return out;
    const qint64 luma = qint64(size.width()) * size.height();
    // Each chroma plane is halved both ways, rounding up: 5x3 has 15 luma bytes and 2 * (3 * 2)
    // chroma bytes, 27 in all.
    const qint64 frameBytes =
        luma + 2 * (qint64((size.width() + 1) / 2) * ((size.height() + 1) / 2));
    while (true) {
        const QByteArray bytes = yuv.read(frameBytes);
        if (bytes.size() < frameBytes)
            break;
        QImage picture(size, QImage::Format_Grayscale8);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(picture.scanLine(y), bytes.constData() + qint64(y) * size.width(),
                        size_t(size.width()));
        out.append(picture);
    }
    // A different count is reported through error, but the decoded frames are still returned.
    if (out.size() != frames.size() && error)
        *error = QStringLiteral("%1 frames in, %2 out").arg(frames.size()).arg(out.size());
    return out;
}
