#include "markfinder.h"

#include <QLineF>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Runs of dark, light, dark (three), light, dark in the proportions of the mark.
bool finderRatio(const std::array<int, 5> &runs, double tolerance = 0.5)
{
    int total = 0;
    for (const int r : runs) {
        if (r == 0)
            return false;
        total += r;
    }
    if (total < 7)
        return false;
    const double module = total / 7.0, slack = module * tolerance;
    return std::abs(module - runs[0]) < slack && std::abs(module - runs[1]) < slack &&
           std::abs(3 * module - runs[2]) < 3 * slack && std::abs(module - runs[3]) < slack &&
           std::abs(module - runs[4]) < slack;
}

class MarkScanner
{
public:
    explicit MarkScanner(const PicturePyramid::Level &level)
        : d(level.dark)
        , w(level.width)
        , h(level.height)
    {
    }

    bool isDark(int x, int y) const { return d[size_t(y) * size_t(w) + size_t(x)] != 0; }

    // Counts the five runs through (x, y) along (dx, dy); the centre of the middle run along
    // that direction, in steps from (x, y), or NaN.
    double crossCheck(int x, int y, int dx, int dy, int maxRun, int expectedTotal, int *totalOut,
                      double tolerance) const
    {
        std::array<int, 5> runs{};
        const auto inside = [&](int i) {
            const int px = x + i * dx, py = y + i * dy;
            return px >= 0 && py >= 0 && px < w && py < h;
        };
        const auto darkAt = [&](int i) { return isDark(x + i * dx, y + i * dy); };
        int i = 0;
        while (inside(i) && darkAt(i)) {
            ++runs[2];
            --i;
        }
        if (!inside(i))
            return NAN;
        while (inside(i) && !darkAt(i) && runs[1] <= maxRun) {
            ++runs[1];
            --i;
        }
        if (!inside(i) || runs[1] > maxRun)
            return NAN;
        while (inside(i) && darkAt(i) && runs[0] <= maxRun) {
            ++runs[0];
            --i;
        }
        if (runs[0] > maxRun)
            return NAN;
        i = 1;
        while (inside(i) && darkAt(i)) {
            ++runs[2];
            ++i;
        }
        if (!inside(i))
            return NAN;
        while (inside(i) && !darkAt(i) && runs[3] <= maxRun) {
            ++runs[3];
            ++i;
        }
        if (!inside(i) || runs[3] > maxRun)
            return NAN;
        while (inside(i) && darkAt(i) && runs[4] <= maxRun) {
            ++runs[4];
            ++i;
        }
        if (runs[4] > maxRun)
            return NAN;
        const int total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
        if (5 * std::abs(total - expectedTotal) >= 2 * expectedTotal)
            return NAN;
        if (!finderRatio(runs, tolerance))
            return NAN;
        *totalOut = total;
        // i is one past the last run; the centre of the middle run, from (x, y).
        return i - runs[4] - runs[3] - runs[2] / 2.0;
    }

    void scan(QVector<MarkFinder::Mark> &out, double scale) const
    {
        std::vector<int> starts;
        for (int y = 0; y < h && out.size() <= MarkFinder::MaxSightings; ++y) {
            const unsigned char *row = &d[size_t(y) * size_t(w)];
            starts.clear();
            // Boundaries of runs; the first run starts at 0.
            starts.push_back(0);
            for (int x = 1; x < w; ++x)
                if (row[x] != row[x - 1])
                    starts.push_back(x);
            starts.push_back(w);
            const int runCount = int(starts.size()) - 1;
            for (int r = 0; r + 5 <= runCount; ++r) {
                if (!row[starts[r]])
                    continue; // patterns start with a dark run
                std::array<int, 5> runs;
                for (int k = 0; k < 5; ++k)
                    runs[k] = starts[r + k + 1] - starts[r + k];
                if (!finderRatio(runs))
                    continue;
                const int total = starts[r + 5] - starts[r];
                const double cx = (starts[r + 2] + starts[r + 3]) / 2.0;
                check(out, int(cx), y, total, scale);
            }
        }
    }

private:
    void check(QVector<MarkFinder::Mark> &out, int x, int y, int total, double scale) const
    {
        const int maxRun = total / 2 + 2;
        int vTotal = 0, hTotal = 0, dTotal = 0;
        const double vy = crossCheck(x, y, 0, 1, maxRun, total, &vTotal, 0.5);
        if (std::isnan(vy))
            return;
        const double cy = y + vy; // continuous: the middle of pixel rows
        const int iy = int(std::floor(cy));
        if (iy < 0 || iy >= h)
            return;
        const double hx = crossCheck(x, iy, 1, 0, maxRun, total, &hTotal, 0.5);
        if (std::isnan(hx))
            return;
        const double cx = x + hx;
        const int ix = int(std::floor(cx));
        if (ix < 0 || ix >= w)
            return;
        // Both diagonals: a pattern of stripes or a star's spokes fails one of them.
        for (const int sign : {1, -1}) {
            if (std::isnan(
                    crossCheck(ix, iy, 1, sign, maxRun, (hTotal + vTotal) / 2, &dTotal, 0.75)))
                return;
        }
        MarkFinder::Mark m;
        m.centre = QPointF(cx * scale, cy * scale);
        m.module = (hTotal + vTotal) / 14.0 * scale;
        m.hits = 1;
        out.append(m);
    }

    const std::vector<unsigned char> &d;
    int w, h;
};

// Sightings of one mark on many rows and pyramid levels become one, the finer levels counting
// more. The sums are kept on a grid of cells, so that a picture of a great many mark-like
// squares costs time in proportion to them, not to their square.
QVector<MarkFinder::Mark> cluster(const QVector<MarkFinder::Mark> &hits, int width, int height)
{
    struct Sum
    {
        double x = 0, y = 0, module = 0, weight = 0;
        int hits = 0;
        QPointF centre() const { return {x / weight, y / weight}; }
        double size() const { return module / weight; }
    };
    std::vector<Sum> sums;
    // A mark's sightings are looked for among the sums of its own cell and those around it, as
    // many as its size reaches.
    constexpr double Cell = 16;
    const int columns = int(width / Cell) + 2, rows = int(height / Cell) + 2;
    std::vector<std::vector<int>> cells(std::size_t(columns) * std::size_t(rows));
    const auto cellOf = [&](QPointF p) {
        return std::pair{std::clamp(int(p.x() / Cell), 0, columns - 1),
                         std::clamp(int(p.y() / Cell), 0, rows - 1)};
    };
    for (const MarkFinder::Mark &m : hits) {
        const double weight = 1.0 / m.module;
        const auto [cx, cy] = cellOf(m.centre);
        // A mark larger than a cell is merged among its neighbours' sums all the same: the
        // reach in cells grows with its size.
        const int reach = 1 + int(1.5 * m.module / Cell);
        int merged = -1;
        for (int y = std::max(0, cy - reach); y <= std::min(rows - 1, cy + reach) && merged < 0;
             ++y)
            for (int x = std::max(0, cx - reach);
                 x <= std::min(columns - 1, cx + reach) && merged < 0; ++x)
                for (const int i : cells[std::size_t(y) * std::size_t(columns) + std::size_t(x)]) {
                    const Sum &s = sums[std::size_t(i)];
                    const double module = s.size();
                    const QPointF d = s.centre() - m.centre;
                    if (QPointF::dotProduct(d, d) < std::pow(1.5 * std::max(module, m.module), 2) &&
                        m.module < 2.2 * module && module < 2.2 * m.module) {
                        merged = i;
                        break;
                    }
                }
        if (merged < 0) {
            sums.push_back({});
            merged = int(sums.size()) - 1;
            cells[std::size_t(cy) * std::size_t(columns) + std::size_t(cx)].push_back(merged);
        }
        Sum &s = sums[std::size_t(merged)];
        s.x += m.centre.x() * weight;
        s.y += m.centre.y() * weight;
        s.module += m.module * weight;
        s.weight += weight;
        ++s.hits;
    }
    QVector<MarkFinder::Mark> marks;
    for (const Sum &s : sums) {
        if (s.hits < 2)
            continue; // one row alone is too easily a coincidence
        MarkFinder::Mark m;
        m.centre = s.centre();
        m.module = s.size();
        m.hits = s.hits;
        marks.append(m);
    }
    return marks;
}

// Run lengths place a centre to a pixel of the level it was seen on; the dark core's centroid
// in the full picture places it to a fraction of a pixel.
void refineCentre(const QImage &grey, MarkFinder::Mark &m)
{
    for (int round = 0; round < 2; ++round) {
        const double r = 2.0 * m.module;
        const int x0 = int(std::floor(m.centre.x() - r)), x1 = int(std::ceil(m.centre.x() + r));
        const int y0 = int(std::floor(m.centre.y() - r)), y1 = int(std::ceil(m.centre.y() + r));
        if (x0 < 0 || y0 < 0 || x1 >= grey.width() || y1 >= grey.height())
            return;
        const auto at = [&](double x, double y) {
            return double(grey.constScanLine(int(y))[int(x)]);
        };
        const double cx = m.centre.x(), cy = m.centre.y(), d = 2 * m.module;
        const double dark = at(cx, cy);
        const double light =
            (at(cx + d, cy) + at(cx - d, cy) + at(cx, cy + d) + at(cx, cy - d)) / 4;
        if (light - dark < 20)
            return;
        const double threshold = (dark + light) / 2;
        double sx = 0, sy = 0, sw = 0;
        for (int y = y0; y <= y1; ++y) {
            const uchar *row = grey.constScanLine(y);
            for (int x = x0; x <= x1; ++x) {
                const double w = threshold - row[x];
                if (w > 0) {
                    sx += w * (x + 0.5);
                    sy += w * (y + 0.5);
                    sw += w;
                }
            }
        }
        if (sw <= 0)
            return;
        const QPointF refined(sx / sw, sy / sw);
        if (QLineF(refined, m.centre).length() > 0.75 * m.module)
            return; // something else in the window: keep the run-length centre
        m.centre = refined;
    }
}

} // namespace

QVector<MarkFinder::Mark> MarkFinder::find(const PicturePyramid &pyramid)
{
    QVector<Mark> hits;
    for (const PicturePyramid::Level &level : pyramid.levels()) {
        MarkScanner(level).scan(hits, level.scale);
        // A picture of nothing but mark-like squares gives sightings without end: beyond this
        // many the rest of the picture is not worth the time.
        if (hits.size() > MaxSightings)
            break;
    }
    const QImage &grey = pyramid.picture();
    QVector<Mark> marks = cluster(hits, grey.width(), grey.height());
    // The marks seen most surely (on the most rows and levels) first; the sheet has six, and
    // a few dozen leave room for what else is in view.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark &a, const Mark &b) { return a.hits > b.hits; });
    if (marks.size() > MaxMarks)
        marks.resize(MaxMarks);
    for (Mark &m : marks)
        refineCentre(grey, m);
    return marks;
}
