#include "sheetfinder.h"

#include <QLineF>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// One level of the picture pyramid: each level halves the one before, so a mark of any size
// shows with modules of a few pixels on one of them.
struct Plane
{
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    unsigned char at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Plane halve(const Plane &src)
{
    Plane out;
    out.width = src.width / 2;
    out.height = src.height / 2;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        const unsigned char *a = &src.pixels[size_t(2 * y) * size_t(src.width)];
        const unsigned char *b = a + src.width;
        unsigned char *o = &out.pixels[size_t(y) * size_t(out.width)];
        for (int x = 0; x < out.width; ++x)
            o[x] = (unsigned(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4;
    }
    return out;
}

// Dark (1) or light (0) against the middle of the local darkest and lightest grey, so uneven
// light and a dark wall around the sheet do not matter. Blocks without contrast take the
// threshold of their neighbours, so the inside of a large black area stays dark.
constexpr int Block = 8;
constexpr int Reach = 3;        // blocks each way whose extremes set a block's threshold
constexpr int MinContrast = 32; // grey levels between darkest and lightest for a threshold
constexpr int Spread = 8;       // blocks a threshold reaches into flat areas

std::vector<unsigned char> binarise(const Plane &p)
{
    const int bw = (p.width + Block - 1) / Block, bh = (p.height + Block - 1) / Block;
    std::vector<int> lo(size_t(bw) * bh, 255), hi(size_t(bw) * bh, 0);
    for (int y = 0; y < p.height; ++y) {
        const unsigned char *row = &p.pixels[size_t(y) * size_t(p.width)];
        int *l = &lo[size_t(y / Block) * bw], *h = &hi[size_t(y / Block) * bw];
        for (int x = 0; x < p.width; ++x) {
            const int v = row[x], b = x / Block;
            l[b] = std::min(l[b], v);
            h[b] = std::max(h[b], v);
        }
    }
    // Extremes over the neighbourhood, rows then columns.
    std::vector<int> lo2(lo.size()), hi2(hi.size());
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int l = 255, h = 0;
            for (int x = std::max(0, bx - Reach); x <= std::min(bw - 1, bx + Reach); ++x) {
                l = std::min(l, lo[size_t(by) * bw + x]);
                h = std::max(h, hi[size_t(by) * bw + x]);
            }
            lo2[size_t(by) * bw + bx] = l;
            hi2[size_t(by) * bw + bx] = h;
        }
    std::vector<int> threshold(lo.size(), -1);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int l = 255, h = 0;
            for (int y = std::max(0, by - Reach); y <= std::min(bh - 1, by + Reach); ++y) {
                l = std::min(l, lo2[size_t(y) * bw + bx]);
                h = std::max(h, hi2[size_t(y) * bw + bx]);
            }
            if (h - l >= MinContrast)
                threshold[size_t(by) * bw + bx] = (l + h + 1) / 2;
        }
    for (int pass = 0; pass < Spread; ++pass) {
        bool changed = false;
        std::vector<int> next = threshold;
        for (int by = 0; by < bh; ++by)
            for (int bx = 0; bx < bw; ++bx) {
                if (threshold[size_t(by) * bw + bx] >= 0)
                    continue;
                int sum = 0, n = 0;
                for (const auto &[dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const int x = bx + dx, y = by + dy;
                    if (x < 0 || y < 0 || x >= bw || y >= bh)
                        continue;
                    const int t = threshold[size_t(y) * bw + x];
                    if (t >= 0) {
                        sum += t;
                        ++n;
                    }
                }
                if (n) {
                    next[size_t(by) * bw + bx] = sum / n;
                    changed = true;
                }
            }
        threshold.swap(next);
        if (!changed)
            break;
    }
    std::vector<unsigned char> dark(p.pixels.size());
    for (int y = 0; y < p.height; ++y) {
        const unsigned char *row = &p.pixels[size_t(y) * size_t(p.width)];
        unsigned char *out = &dark[size_t(y) * size_t(p.width)];
        const int *t = &threshold[size_t(y / Block) * bw];
        for (int x = 0; x < p.width; ++x)
            out[x] = row[x] < t[x / Block];
    }
    return dark;
}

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
    MarkScanner(const std::vector<unsigned char> &dark, int width, int height)
        : d(dark)
        , w(width)
        , h(height)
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

    void scan(QVector<SheetFinder::Mark> &out, double scale) const
    {
        std::vector<int> starts;
        for (int y = 0; y < h; ++y) {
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
    void check(QVector<SheetFinder::Mark> &out, int x, int y, int total, double scale) const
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
        SheetFinder::Mark m;
        m.centre = QPointF(cx * scale, cy * scale);
        m.module = (hTotal + vTotal) / 14.0 * scale;
        m.hits = 1;
        out.append(m);
    }

    const std::vector<unsigned char> &d;
    int w, h;
};

// Sightings of one mark on many rows and pyramid levels become one, the finer levels counting
// more.
QVector<SheetFinder::Mark> cluster(const QVector<SheetFinder::Mark> &hits)
{
    struct Sum
    {
        double x = 0, y = 0, module = 0, weight = 0;
        int hits = 0;
    };
    std::vector<Sum> sums;
    for (const SheetFinder::Mark &m : hits) {
        const double weight = 1.0 / m.module;
        bool merged = false;
        for (Sum &s : sums) {
            const double module = s.module / s.weight;
            const double dx = s.x / s.weight - m.centre.x(), dy = s.y / s.weight - m.centre.y();
            if (dx * dx + dy * dy < std::pow(1.5 * std::max(module, m.module), 2) &&
                m.module < 2.2 * module && module < 2.2 * m.module) {
                s.x += m.centre.x() * weight;
                s.y += m.centre.y() * weight;
                s.module += m.module * weight;
                s.weight += weight;
                ++s.hits;
                merged = true;
                break;
            }
        }
        if (!merged)
            sums.push_back(
                {m.centre.x() * weight, m.centre.y() * weight, m.module * weight, weight, 1});
    }
    QVector<SheetFinder::Mark> marks;
    for (const Sum &s : sums) {
        if (s.hits < 2)
            continue; // one row alone is too easily a coincidence
        SheetFinder::Mark m;
        m.centre = QPointF(s.x / s.weight, s.y / s.weight);
        m.module = s.module / s.weight;
        m.hits = s.hits;
        marks.append(m);
    }
    return marks;
}

// Run lengths place a centre to a pixel of the level it was seen on; the dark core's centroid
// in the full picture places it to a fraction of a pixel.
void refineCentre(const QImage &grey, SheetFinder::Mark &m)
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

// Least squares, from page millimetres to picture pixels: a perspective transform from four
// or more points, an affine one from three. Coordinates are normalised first, for the sake of
// the equations' condition.
QTransform normaliser(const QVector<QPointF> &pts)
{
    QPointF mean;
    for (const QPointF &p : pts)
        mean += p;
    mean /= pts.size();
    double spread = 0;
    for (const QPointF &p : pts)
        spread += QLineF(p, mean).length();
    spread /= pts.size();
    const double s = spread > 1e-9 ? std::sqrt(2.0) / spread : 1.0;
    return QTransform(s, 0, 0, s, -mean.x() * s, -mean.y() * s);
}

bool solve(std::vector<std::vector<double>> a, std::vector<double> b, std::vector<double> &x)
{
    const int n = int(b.size());
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (std::abs(a[pivot][c]) < 1e-10)
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    x.assign(n, 0);
    for (int r = n - 1; r >= 0; --r) {
        double v = b[r];
        for (int k = r + 1; k < n; ++k)
            v -= a[r][k] * x[k];
        x[r] = v / a[r][r];
    }
    return true;
}

bool fit(const QVector<QPointF> &from, const QVector<QPointF> &to, bool perspective,
         QTransform *out)
{
    const int n = from.size();
    if (n < (perspective ? 4 : 3))
        return false;
    const QTransform ns = normaliser(from), nd = normaliser(to);
    const int unknowns = perspective ? 8 : 6;
    std::vector<std::vector<double>> ata(unknowns, std::vector<double>(unknowns, 0));
    std::vector<double> atb(unknowns, 0);
    const auto add = [&](const std::vector<double> &row, double rhs) {
        for (int i = 0; i < unknowns; ++i) {
            for (int j = 0; j < unknowns; ++j)
                ata[i][j] += row[i] * row[j];
            atb[i] += row[i] * rhs;
        }
    };
    for (int i = 0; i < n; ++i) {
        const QPointF p = ns.map(from[i]), q = nd.map(to[i]);
        const double x = p.x(), y = p.y(), u = q.x(), v = q.y();
        if (perspective) {
            add({x, y, 1, 0, 0, 0, -u * x, -u * y}, u);
            add({0, 0, 0, x, y, 1, -v * x, -v * y}, v);
        } else {
            add({x, y, 1, 0, 0, 0}, u);
            add({0, 0, 0, x, y, 1}, v);
        }
    }
    std::vector<double> h;
    if (!solve(ata, atb, h))
        return false;
    const double g = perspective ? h[6] : 0, hh = perspective ? h[7] : 0;
    const QTransform core(h[0], h[3], g, h[1], h[4], hh, h[2], h[5], 1);
    bool invertible = false;
    const QTransform back = nd.inverted(&invertible);
    if (!invertible)
        return false;
    *out = ns * core * back;
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Half the distance of the nearest two marks, at most: a mark further off than that from
// where it is expected may be its neighbour.
constexpr double MaxToleranceMm = 7;

// Millimetres from a region to the nearest mark matched, at most: every region of a square is
// this close to that square's own marks.
constexpr double MaxRegionReachMm = 45;

} // namespace

SheetFinder::SheetFinder(const SheetLayout &layout)
    : m_layout(layout)
{
}

QVector<SheetFinder::Mark> SheetFinder::findMarks(const QImage &grey)
{
    Plane plane;
    plane.width = grey.width();
    plane.height = grey.height();
    plane.pixels.resize(size_t(plane.width) * size_t(plane.height));
    for (int y = 0; y < plane.height; ++y)
        std::memcpy(&plane.pixels[size_t(y) * size_t(plane.width)], grey.constScanLine(y),
                    size_t(plane.width));
    QVector<Mark> hits;
    double scale = 1;
    while (plane.width >= 32 && plane.height >= 32) {
        const std::vector<unsigned char> dark = binarise(plane);
        MarkScanner(dark, plane.width, plane.height).scan(hits, scale);
        plane = halve(plane);
        scale *= 2;
    }
    QVector<Mark> marks = cluster(hits);
    for (Mark &m : marks)
        refineCentre(grey, m);
    return marks;
}

SheetSighting SheetFinder::find(const QImage &picture) const
{
    SheetSighting sighting;
    if (picture.isNull())
        return sighting;
    const QImage grey = picture.format() == QImage::Format_Grayscale8
                            ? picture
                            : picture.convertToFormat(QImage::Format_Grayscale8);
    const QVector<Mark> marks = findMarks(grey);
    if (marks.size() < 3)
        return sighting;

    const QVector<SheetLayout::Marker> layoutMarks = m_layout.markers();
    const int squaresCount = m_layout.squares().size();
    const double moduleMm = m_layout.markerModuleMm();
    const int n = marks.size(), nl = layoutMarks.size();

    // The mark nearest to a point within a tolerance, or -1; -1 too when a second one is
    // nearly as near, as the point does not say which it is.
    const auto nearest = [&](QPointF p, double tolerance) {
        int best = -1;
        double bestDistance = tolerance, second = 1e9;
        for (int i = 0; i < n; ++i) {
            const double d = QLineF(p, marks[i].centre).length();
            if (d < bestDistance) {
                second = bestDistance;
                bestDistance = d;
                best = i;
            } else if (d < second) {
                second = d;
            }
        }
        if (best >= 0 && second < tolerance && second < 2 * bestDistance)
            return -1;
        return best;
    };

    // How far from where a transform puts a mark one seen may be: a little for the marks'
    // centres, more the further the mark is from those matched already, which fixed the
    // transform (a tilt bends what is predicted far away).
    const auto tolerance = [&](double reachMm, double pixelsPerMm) {
        return std::min(1.2 * moduleMm + 0.03 * reachMm, MaxToleranceMm) * pixelsPerMm;
    };

    // Hypotheses: two marks seen are two marks of the layout; the similarity they fix is scored
    // by how many other marks of the layout it puts on a mark seen.
    struct Hypothesis
    {
        QTransform transform;
        int inliers = 0;
        QPointF centre; // where it puts the page's centre
        double scale = 0;
        double residual = 0;
        QVector<QPointF> from, to; // the matched marks after refining
        QVector<int> markOf;       // for each layout mark, the mark seen, or -1
    };
    QVector<Hypothesis> hypotheses;
    QVector<QVector<int>> readings;
    const QPointF pageCentre = m_layout.centreMm();
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            if (i == k)
                continue;
            const QLineF seen(marks[i].centre, marks[k].centre);
            const double si = marks[i].module / moduleMm, sk = marks[k].module / moduleMm;
            for (int a = 0; a < nl; ++a) {
                for (int b = 0; b < nl; ++b) {
                    if (a == b)
                        continue;
                    const QLineF page(layoutMarks[a].centre, layoutMarks[b].centre);
                    const double s = seen.length() / page.length();
                    if (s < 0.7 * si || s > 1.4 * si || s < 0.7 * sk || s > 1.4 * sk)
                        continue;
                    double turn = page.angleTo(seen);
                    if (turn > 180)
                        turn -= 360;
                    if (std::abs(turn) > 20)
                        continue;
                    QTransform t;
                    t.translate(marks[i].centre.x(), marks[i].centre.y());
                    t.rotate(-turn); // QLineF angles run counter-clockwise
                    t.scale(s, s);
                    t.translate(-layoutMarks[a].centre.x(), -layoutMarks[a].centre.y());
                    QVector<int> markOf(nl, -1);
                    markOf[a] = i;
                    markOf[b] = k;
                    int inliers = 0;
                    QVector<int> matched(nl, -1);
                    for (int j = 0; j < nl; ++j) {
                        const double reach =
                            std::min(QLineF(layoutMarks[a].centre, layoutMarks[j].centre).length(),
                                     QLineF(layoutMarks[b].centre, layoutMarks[j].centre).length());
                        matched[j] = nearest(t.map(layoutMarks[j].centre), tolerance(reach, s));
                        inliers += matched[j] >= 0;
                    }
                    if (inliers < 3)
                        continue;
                    // Seeds that match the same marks the same way are one reading.
                    bool known = false;
                    for (const QVector<int> &m : readings)
                        known |= m == matched;
                    if (known)
                        continue;
                    readings.append(matched);
                    hypotheses.append({t, inliers, t.map(pageCentre), s, 0, {}, {}, markOf});
                }
            }
        }
    }
    std::sort(hypotheses.begin(), hypotheses.end(),
              [](const Hypothesis &a, const Hypothesis &b) { return a.inliers > b.inliers; });
    if (hypotheses.size() > 12)
        hypotheses.resize(12);

    // Refine each: fit to the matched marks and match again with the better transform,
    // reaching further from the marks matched in each round (a tilt bends what a similarity
    // predicts far away); then count the marks it explains closely.
    for (Hypothesis &h : hypotheses) {
        QTransform transform = h.transform;
        QVector<int> markOf = h.markOf; // the seed pair
        bool ok = true;
        for (int round = 0; round < 8 && ok; ++round) {
            QVector<int> next(nl, -1);
            for (int j = 0; j < nl; ++j) {
                double reach = 1e9; // mm to the nearest mark matched so far
                for (int k = 0; k < nl; ++k)
                    if (markOf[k] >= 0)
                        reach = std::min(
                            reach, QLineF(layoutMarks[k].centre, layoutMarks[j].centre).length());
                const int m =
                    nearest(transform.map(layoutMarks[j].centre), tolerance(reach, h.scale));
                if (m >= 0 && !next.contains(m))
                    next[j] = m;
            }
            if (next == markOf)
                break;
            markOf = next;
            // Fit, and drop the worst match while one stands out: a mark taken for its
            // neighbour bends the fit so that the right ones no longer match.
            while (true) {
                h.from.clear();
                h.to.clear();
                QVector<int> layoutOf;
                for (int j = 0; j < nl; ++j) {
                    if (markOf[j] < 0)
                        continue;
                    h.from.append(layoutMarks[j].centre);
                    h.to.append(marks[markOf[j]].centre);
                    layoutOf.append(j);
                }
                QTransform refined;
                ok = fit(h.from, h.to, h.from.size() >= 5, &refined) ||
                     fit(h.from, h.to, false, &refined);
                if (!ok)
                    break;
                transform = refined;
                int worst = -1;
                double worstResidual = 0.6 * moduleMm * h.scale;
                for (int i = 0; i < h.from.size(); ++i) {
                    const double r = QLineF(refined.map(h.from[i]), h.to[i]).length();
                    if (r > worstResidual) {
                        worstResidual = r;
                        worst = i;
                    }
                }
                if (worst < 0 || h.from.size() <= 3)
                    break;
                markOf[layoutOf[worst]] = -1;
            }
        }
        h.inliers = ok ? h.from.size() : 0;
        h.markOf = markOf;
        h.transform = transform;
        h.centre = transform.map(pageCentre);
        double sum = 0;
        for (int i = 0; i < h.from.size(); ++i)
            sum += std::pow(QLineF(transform.map(h.from[i]), h.to[i]).length(), 2);
        h.residual = h.from.isEmpty() ? 0 : std::sqrt(sum / h.from.size());
        // Four marks fix a perspective transform exactly, whether they are matched rightly or
        // not: the affine fit's residual (a tilt's share allowed) tells, then the perspective
        // one is taken.
        const bool four = h.from.size() == 4;
        if (h.residual > (four ? 1.5 : 0.5) * moduleMm * h.scale)
            h.inliers = 0;
        // Pairs of marks repeat across squares; of three marks, only one square's make a
        // triangle found nowhere else on the sheet.
        if (h.inliers == 3) {
            QVector<int> groups;
            for (int j = 0; j < nl; ++j)
                if (h.markOf[j] >= 0 && !groups.contains(layoutMarks[j].group))
                    groups.append(layoutMarks[j].group);
            if (groups.size() != 1)
                h.inliers = 0;
        }
        // The sheet hangs upright: a fit that grew into a turned or mirrored page is a
        // coincidence of the marks' symmetry.
        if (!h.from.isEmpty()) {
            const QPointF at = h.from.first();
            const QPointF u = transform.map(at + QPointF(1, 0)) - transform.map(at);
            const QPointF v = transform.map(at + QPointF(0, 1)) - transform.map(at);
            const double turn = std::atan2(u.y(), u.x()) * 180 / M_PI;
            if (u.x() * v.y() - u.y() * v.x() <= 0 || std::abs(turn) > 25)
                h.inliers = 0;
        }
        QTransform exact;
        if (four && h.inliers && fit(h.from, h.to, true, &exact))
            h.transform = exact;
    }
    std::sort(hypotheses.begin(), hypotheses.end(),
              [](const Hypothesis &a, const Hypothesis &b) { return a.inliers > b.inliers; });
    // Three marks fix a square; two could be any of several, and a tie between readings that
    // give one mark seen two places on the sheet means the picture does not say which part
    // of the sheet it shows.
    if (hypotheses.isEmpty() || hypotheses[0].inliers < 3)
        return sighting;
    const Hypothesis &best = hypotheses[0];
    for (int i = 1; i < hypotheses.size(); ++i) {
        if (hypotheses[i].inliers < best.inliers)
            break;
        for (int j = 0; j < nl; ++j) {
            const int m = hypotheses[i].markOf[j];
            if (m >= 0 && best.markOf.contains(m) && best.markOf[j] != m)
                return sighting;
        }
    }
    const QTransform transform = best.transform;
    const QVector<QPointF> &from = best.from;
    QTransform placed = transform;
    // With fewer than five marks no perspective is fixed with marks to spare: the three of one
    // square, where seen, place that square best by themselves.
    int onlyGroup = -1;
    if (from.size() < 5) {
        for (int g = 0; g < squaresCount && onlyGroup < 0; ++g) {
            QVector<QPointF> f, t;
            for (int j = 0; j < nl; ++j)
                if (best.markOf[j] >= 0 && layoutMarks[j].group == g) {
                    f.append(layoutMarks[j].centre);
                    t.append(marks[best.markOf[j]].centre);
                }
            QTransform local;
            if (f.size() == 3 && fit(f, t, false, &local)) {
                placed = local;
                onlyGroup = g;
            }
        }
    }

    // The picture must look like the sheet where the transform puts it: mark cores and squares
    // dark, the rings and paper around them light.
    const QRectF bounds(0, 0, grey.width(), grey.height());
    const auto sample = [&](QPointF mm, double *value) {
        const QPointF p = transform.map(mm);
        const int x = int(std::floor(p.x())), y = int(std::floor(p.y()));
        if (x < 1 || y < 1 || x >= grey.width() - 1 || y >= grey.height() - 1)
            return false;
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            const unsigned char *row = grey.constScanLine(y + dy);
            sum += row[x - 1] + row[x] + row[x + 1];
        }
        *value = sum / 9;
        return true;
    };
    std::vector<double> darks, lights;
    int agree = 0, pairs = 0;
    const auto compare = [&](QPointF darkMm, const QVector<QPointF> &lightMm) {
        double dark = 0;
        if (!sample(darkMm, &dark))
            return;
        darks.push_back(dark);
        for (const QPointF &l : lightMm) {
            double light = 0;
            if (!sample(l, &light))
                continue;
            lights.push_back(light);
            ++pairs;
            agree += light > dark + 16;
        }
    };
    // Only where the marks that fixed the transform make it sure: the matched marks, and the
    // squares beside two or more of them (or all, from five marks and more).
    const auto matchedOf = [&](int group) {
        int count = 0;
        for (int j = 0; j < nl; ++j)
            count += best.markOf[j] >= 0 && layoutMarks[j].group == group;
        return count;
    };
    for (int j = 0; j < nl; ++j) {
        if (best.markOf[j] < 0)
            continue;
        const SheetLayout::Marker &m = layoutMarks[j];
        const double r = 2 * moduleMm;
        compare(m.centre, {m.centre + QPointF(r, 0), m.centre + QPointF(-r, 0),
                           m.centre + QPointF(0, r), m.centre + QPointF(0, -r)});
    }
    const QVector<SheetLayout::SlantedSquare> squares = m_layout.squares();
    // A square in the picture must be dark with light paper on all four sides: its edges are
    // what the sighting is for.
    for (int s = 0; s < squares.size(); ++s) {
        if (from.size() < 5 && matchedOf(s) < 2)
            continue;
        QVector<QPointF> around;
        for (int side = 0; side < 4; ++side) {
            const QPointF normal = m_layout.edgeNormal(4 * s + side);
            around.append(squares[s].centre + normal * (squares[s].side / 2 + 3));
        }
        const int agreedBefore = agree, pairsBefore = pairs;
        compare(squares[s].centre, around);
        if (pairs - pairsBefore == 4 && agree - agreedBefore < 4)
            return sighting;
    }
    if (pairs < 8 || agree < 0.9 * pairs || median(lights) - median(darks) < 40)
        return sighting;

    sighting.found = true;
    sighting.sheetToImage = placed;
    sighting.markersFound = from.size();
    const QVector<QRectF> regions = m_layout.edgeRegionsMm();
    for (int i = 0; i < regions.size(); ++i) {
        const QPolygonF outline = placed.map(QPolygonF(regions[i]));
        const QRectF box = outline.boundingRect();
        const QRect pixels(
            QPoint(int(std::floor(box.left())), int(std::floor(box.top()))),
            QPoint(int(std::ceil(box.right())) - 1, int(std::ceil(box.bottom())) - 1));
        if (!bounds.toRect().contains(pixels))
            continue;
        // Only near the marks that fixed the transform is it sure to a pixel: far from three
        // marks an affine transform misses a tilt's perspective.
        double reach = 1e9;
        for (const QPointF &m : from)
            reach = std::min(reach, QLineF(m, regions[i].center()).length());
        if (reach > MaxRegionReachMm)
            continue;
        // Nor beside a square of which one mark alone was seen, unless marks enough to spare
        // fixed the perspective.
        int own = 0;
        for (int j = 0; j < nl; ++j)
            own += best.markOf[j] >= 0 && layoutMarks[j].group == SheetLayout::squareOfRegion(i);
        if ((own < 2 && from.size() < 6) ||
            (onlyGroup >= 0 && SheetLayout::squareOfRegion(i) != onlyGroup))
            continue;
        const QPointF c = regions[i].center(), normal = m_layout.edgeNormal(i);
        sighting.edgeOutlines.append(outline);
        sighting.edgeRegions.append(pixels);
        sighting.pixelsPerMm.append(
            QLineF(placed.map(c - normal * 0.5), placed.map(c + normal * 0.5)).length());
        sighting.regionIndex.append(i);
    }
    return sighting;
}
