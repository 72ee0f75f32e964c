#ifndef PICTURECODE_H
#define PICTURECODE_H

#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>
#include <functional>

class QWidget;

// Which picture is on screen: the number, and camera-sim's time, that a picture carries as a row
// of black and white squares along its bottom edge (camera-sim --time-code; drawn by ffmpeg's
// filters for servers the project did not write). The picture fills the window (16:9).
namespace PictureCode {

struct Stamp
{
    bool valid = false;
    int number = -1;
    int msOfDay = -1; // -1 when the picture carries no time
};

Stamp read(const QImage &screen);

// The ffmpeg filter that draws the same code of the frame number into pictures of this size.
QString ffmpegFilter(QSize size);

// What the window showed, sample by sample.
struct Sample
{
    qint64 at;   // ms since the watch began
    int msOfDay; // the test's clock then
    bool black;  // nearly every pixel black
    Stamp stamp; // of the picture shown, when one is
};

class Timeline
{
public:
    // Samples the window every stepMs for durationMs, processing events.
    void watch(QWidget *window, int durationMs, int stepMs = 20);
    // Samples until done(sample) returns true or timeoutMs passed; true when it did.
    bool watchUntil(QWidget *window, int timeoutMs, const std::function<bool(const Sample &)> &done,
                    int stepMs = 20);

    const QVector<Sample> &samples() const { return m_samples; }
    // Pictures shown (distinct numbers) and sent (numbers from the first to the last shown)
    // among the samples from..to (ms since the watch began).
    int shown(qint64 from = 0, qint64 to = INT64_MAX) const;
    int sent(qint64 from = 0, qint64 to = INT64_MAX) const;
    // The longest time the number on screen stood still, ms (from..to).
    qint64 longestStill(qint64 from = 0, qint64 to = INT64_MAX) const;
    // Time shown black after the first picture, ms.
    qint64 blackMs(qint64 from = 0, qint64 to = INT64_MAX) const;
    // How far behind the camera the picture on screen was at a sample, ms (-1 without a time).
    static int behindMs(const Sample &sample);
    // For each picture that came on screen from..to, how long after the camera made it it did,
    // ms (pictures without a time left out).
    QVector<int> delays(qint64 from = 0, qint64 to = INT64_MAX) const;
    // What the window showed from..to, change by change: "120 #14, 1130 #15, 3540 black".
    QString story(qint64 from = 0, qint64 to = INT64_MAX) const;

private:
    Sample take(QWidget *window) const;

    QVector<Sample> m_samples;
    QElapsedTimer m_clock;
};

} // namespace PictureCode

#endif // PICTURECODE_H
