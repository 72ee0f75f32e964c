/*
 * Reads a frame number and a time of day out of a grabbed window, builds the ffmpeg filter that
 * draws the number part of the same code, and measures playback from many such readings.
 * watchUntil() calls take() at intervals; that grabs the window, decodes it with read() and
 * appends one sample to a list. The other Timeline methods only scan that list, so they report on
 * whatever has been watched so far. Black or undecodable samples carry no number, and each
 * measurement treats them in its own way.
 */
#include "picturecode.h"

#include "pixels.h"

#include <QTime>
#include <QtTest>
#include <algorithm>
#include <set>

namespace PictureCode {

namespace {

// Two marker squares, 20 number bits and their parity, 27 time bits and their parity: 2 + 21 + 28
// = 51. 27 bits hold up to 134217727, enough for the 86400000 ms of a day.
const int Bits = 51;
const int NumberBits = 20;
const int TimeBits = 27;

// Reads `count` bits from `at` and checks the even parity bit that follows them.
bool field(const std::vector<int> &bits, int at, int count, quint32 *value)
{
    quint32 v = 0;
    int parity = 0;
    for (int i = 0; i < count; ++i) {
        // The lowest bit comes first: squares 1, 0, 1 give 1 + 4 = 5, with parity 0.
        v |= quint32(bits[size_t(at + i)]) << i;
        parity ^= bits[size_t(at + i)];
    }
    *value = v;
    return parity == bits[size_t(at + count)];
}

} // namespace

Stamp read(const QImage &screen)
{
    Stamp stamp;
    if (screen.isNull() || screen.height() < 60)
        return stamp;
    const double unit = screen.height() / 30.0;
    // The middle of the bottom row. At a height of 720 a square is 24 pixels, so y is 708 and the
    // squares are sampled at x = 12, 36, 60 and so on.
    const int y = int(screen.height() - unit / 2);
    std::vector<int> bits;
    for (int i = 0; i < Bits; ++i) {
        const int x = int((i + 0.5) * unit);
        if (x + 1 >= screen.width())
            return stamp;
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += qGray(screen.pixel(x + dx, y + dy));
        // The mean grey of 3x3 pixels decides, so one pixel spoilt by scaling or compression does
        // not flip a bit.
        bits.push_back(sum / 9 > 128 ? 1 : 0);
    }
    quint32 number = 0, ms = 0;
    // The white-black marker turns away an all-black row, whose zero bits would pass both parity
    // checks, and an all-white one.
    if (bits[0] != 1 || bits[1] != 0 || !field(bits, 2, NumberBits, &number) ||
        !field(bits, 3 + NumberBits, TimeBits, &ms))
        return stamp;
    stamp.valid = true;
    stamp.number = int(number);
    // Zero stands for no time. The filter below leaves the time squares black, which reads as zero
    // with good parity.
    stamp.msOfDay = ms > 0 ? int(ms) : -1;
    return stamp;
}

QString ffmpegFilter(QSize size)
{
    const int unit = std::max(2, std::min(size.height() / 30, size.width() / Bits));
    const int y = size.height() - unit;
    QStringList boxes;
    const auto box = [&](int bit, const QString &color, const QString &enable) {
        // Filters in the chain draw in order, so the white squares must come after the black bar.
        // The quotes around the enable expression keep its commas from ending the filter.
        QString b = QStringLiteral("drawbox=x=%1:y=%2:w=%3:h=%3:color=%4:t=fill")
                        .arg(bit * unit)
                        .arg(y)
                        .arg(unit)
                        .arg(color);
        if (!enable.isEmpty())
            b += QStringLiteral(":enable='%1'").arg(enable);
        boxes << b;
    };
    boxes << QStringLiteral("drawbox=x=0:y=%1:w=%2:h=%3:color=black:t=fill")
                 .arg(y)
                 .arg(Bits * unit)
                 .arg(unit);
    box(0, "white", QString());
    QStringList terms;
    for (int k = 0; k < NumberBits; ++k) {
        const QString bit = QStringLiteral("mod(floor(n/%1),2)").arg(1 << k);
        terms << bit;
        box(2 + k, "white", bit);
    }
    // The parity square is lit when the number has an odd count of set bits. Frame 5 lights
    // squares 2 and 4 and leaves this one black.
    box(2 + NumberBits, "white", QStringLiteral("mod(%1,2)").arg(terms.join('+')));
    return boxes.join(',');
}

Sample Timeline::take(QWidget *window) const
{
    const QImage screen = Pixels::grab(window);
    Sample s;
    s.at = m_clock.elapsed();
    s.msOfDay = QTime::currentTime().msecsSinceStartOfDay();
    s.black = Pixels::isBlack(screen);
    s.stamp = read(screen);
    return s;
}

void Timeline::watch(QWidget *window, int durationMs, int stepMs)
{
    watchUntil(
        window, durationMs, [](const Sample &) { return false; }, stepMs);
}

bool Timeline::watchUntil(QWidget *window, int timeoutMs,
                          const std::function<bool(const Sample &)> &done, int stepMs)
{
    // Started once and never restarted, so samples of successive watches share one time scale.
    if (!m_clock.isValid())
        m_clock.start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        m_samples.append(take(window));
        if (done(m_samples.last()))
            return true;
        // Events run during the wait, which lets the window paint the next picture.
        QTest::qWait(stepMs);
    }
    return false;
}

int Timeline::shown(qint64 from, qint64 to) const
{
    std::set<int> numbers;
    for (const Sample &s : m_samples)
        if (s.at >= from && s.at <= to && s.stamp.valid && !s.black)
            numbers.insert(s.stamp.number);
    return int(numbers.size());
}

int Timeline::sent(qint64 from, qint64 to) const
{
    int first = -1, last = -1;
    for (const Sample &s : m_samples) {
        if (s.at < from || s.at > to || !s.stamp.valid || s.black)
            continue;
        if (first < 0 || s.stamp.number < first)
            first = s.stamp.number;
        last = std::max(last, s.stamp.number);
    }
    // With 14, 15 and 18 on screen this gives 5 where shown() gives 3: two pictures were skipped.
    return first < 0 ? 0 : last - first + 1;
}

qint64 Timeline::longestStill(qint64 from, qint64 to) const
{
    qint64 longest = 0, since = -1;
    int number = -1;
    for (const Sample &s : m_samples) {
        if (s.at < from || s.at > to)
            continue;
        // Black and unreadable samples share the value -2, so a stretch of them counts as a still
        // too.
        const int n = s.stamp.valid && !s.black ? s.stamp.number : -2;
        if (n != number || since < 0) {
            number = n;
            since = s.at;
        }
        // Measured between samples of the same number: #14 at 100 and 120, then #15 at 140, gives
        // 20.
        longest = std::max(longest, s.at - since);
    }
    return longest;
}

qint64 Timeline::blackMs(qint64 from, qint64 to) const
{
    qint64 total = 0;
    bool pictured = false;
    for (int i = 0; i + 1 < m_samples.size(); ++i) {
        const Sample &s = m_samples[i];
        // Updated before the span is checked, so a picture seen before the span also ends the
        // initial black that is not counted.
        pictured = pictured || !s.black;
        if (s.at >= from && s.at <= to && pictured && s.black)
            total += m_samples[i + 1].at - s.at;
    }
    return total;
}

int Timeline::behindMs(const Sample &sample)
{
    if (!sample.stamp.valid || sample.black || sample.stamp.msOfDay < 0)
        return -1;
    int behind = sample.msOfDay - sample.stamp.msOfDay;
    // A picture made at 86399000 and sampled at 1000 differs by -86398000, which becomes 2000.
    // Smaller negative differences stay as they are.
    if (behind < -43200000)
        behind += 86400000; // past midnight
    return behind;
}

QVector<int> Timeline::delays(qint64 from, qint64 to) const
{
    QVector<int> delays;
    int number = -1;
    for (const Sample &s : m_samples) {
        const int shown = s.stamp.valid && !s.black ? s.stamp.number : -1;
        // A picture already on screen before the span did not appear in it.
        if (s.at >= from && s.at <= to && shown >= 0 && shown != number && behindMs(s) >= 0)
            delays << behindMs(s);
        // Black resets this to -1, so the same number coming back after black is counted again.
        number = shown;
    }
    return delays;
}

QString Timeline::story(qint64 from, qint64 to) const
{
    QStringList changes;
    QString last;
    for (const Sample &s : m_samples) {
        if (s.at < from || s.at > to)
            continue;
        const QString now = s.black         ? QStringLiteral("black")
                            : s.stamp.valid ? QStringLiteral("#%1").arg(s.stamp.number)
                                            : QStringLiteral("unnumbered");
        if (now != last)
            changes << QStringLiteral("%1 %2").arg(s.at).arg(now);
        last = now;
    }
    return changes.join(QStringLiteral(", "));
}

} // namespace PictureCode
