/*
 * Measures whether video in a window keeps moving. The watch grabs the window at intervals,
 * compares each grab with the one before and sets the player's picture count and late messages
 * beside the result. The player must already be playing, because the counts are differences from
 * the watch's start.
 */
#include "videowatch.h"

#include "pixels.h"
#include "vlcplayer.h"

#include <QFrame>
#include <QtTest>

namespace VideoWatch {

std::unique_ptr<QFrame> videoFrame()
{
    auto frame = std::make_unique<QFrame>();
    frame->setAttribute(Qt::WA_NativeWindow);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::black);
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);
    frame->resize(640, 360);
    frame->move(0, 0);
    frame->show();
    return frame;
}

bool isLate(const QString &logText)
{
    return logText.contains("picture is too late") || logText.contains("late frames, dropping") ||
           logText.contains("playback way too late");
}

int changedPixels(const QImage &a, const QImage &b)
{
    // Grabs of different sizes count as changed over the first one's whole area; a null first
    // image gives 0.
    if (a.size() != b.size() || a.isNull())
        return a.width() * a.height();
    // Format_RGB32 stores one QRgb per pixel, which the scan line casts below rely on.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        // Grey levels 100 and 124 count as equal, 100 and 125 as changed.
        for (int col = 0; col < x.width(); ++col)
            if (qAbs(qGray(p[col]) - qGray(q[col])) > 24)
                ++changed;
    }
    return changed;
}

Result watch(QWidget *window, const VlcPlayer &player, int durationMs, int stepMs)
{
    Result result;
    // The log is only ever appended to, so this index marks where the watch's own messages begin.
    const int from = player.log().size();
    const int decodedBefore = player.stats().decodedPictures;
    QImage previous = Pixels::grab(window);
    // A duration that is no multiple of the step is rounded up: 1200 ms in steps of 500 makes
    // three steps.
    for (int waited = 0; waited < durationMs; waited += stepMs) {
        QTest::qWait(stepMs);
        const QImage now = Pixels::grab(window);
        ++result.steps;
        const int changed = changedPixels(previous, now);
        if (changed < MovingPixels)
            ++result.frozenSteps;
        // -1 means no step has been measured yet, so the first step always sets the value.
        if (result.leastChanged < 0 || changed < result.leastChanged)
            result.leastChanged = changed;
        previous = now;
    }
    // libvlc counts each decoded picture twice.
    result.pictures = (player.stats().decodedPictures - decodedBefore) / 2;
    const QList<VlcPlayer::LogLine> log = player.log();
    for (int i = from; i < log.size(); ++i)
        if (isLate(log[i].text))
            result.late << QStringLiteral("[%1] %2").arg(log[i].module, log[i].text);
    return result;
}

bool tooManyLate(const Result &result)
{
    // A single late picture is always tolerated, however short the watch. Of 160 pictures 4.8 may
    // be late, so 4 pass and 5 are too many.
    return result.late.size() > 1 && result.late.size() > result.pictures * LateShareAllowed;
}

QString figures(const Result &result)
{
    return QStringLiteral("%1 of %2 pictures late (%3 %), %4 of %5 steps without change (the "
                          "fewest pixels changed: %6)")
        .arg(result.late.size())
        .arg(result.pictures)
        .arg(result.pictures > 0 ? 100.0 * result.late.size() / result.pictures : 0.0, 0, 'f', 1)
        .arg(result.frozenSteps)
        .arg(result.steps)
        .arg(result.leastChanged);
}

} // namespace VideoWatch
