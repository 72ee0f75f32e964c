#include "sheetfinder.h"

#include "markfinder.h"
#include "picturepyramid.h"
#include "squarefinder.h"

#include <QLineF>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {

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

// Whether points fix a perspective transform: four of them with no three on a line. The sheet's
// marks stand in rows, and a perspective through a row and one mark more is any.
bool fixPerspective(const QVector<QPointF> &points)
{
    const int n = points.size();
    if (n < 4)
        return false;
    QRectF bounds(points.first(), QSizeF(0, 0));
    for (const QPointF &p : points)
        bounds |= QRectF(p, QSizeF(0, 0));
    const double least =
        0.02 * (bounds.width() * bounds.width() + bounds.height() * bounds.height());
    const auto area = [&](int a, int b, int c) {
        const QPointF u = points[b] - points[a], v = points[c] - points[a];
        return std::abs(u.x() * v.y() - u.y() * v.x()) / 2;
    };
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int c = b + 1; c < n; ++c)
                for (int d = c + 1; d < n; ++d)
                    if (area(a, b, c) > least && area(a, b, d) > least && area(a, c, d) > least &&
                        area(b, c, d) > least)
                        return true;
    return false;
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

// A region's size in the picture, at most: the measurement needs some 7 blur widths across and a
// few dozen rows, and a region the zoom makes larger only costs time.
constexpr double MaxAcrossPx = 160, MaxAlongPx = 120;
// And at least: the measurement's own minimum.
constexpr double MinRegionPx = 16;

// One sheet found in the picture, by its marks or by its squares, before its regions are laid
// out.
struct Candidate
{
    QTransform sheetToImage;             // the build's page millimetres -> picture pixels
    QVector<QTransform> squareToImage;   // per square of the layout, exact near it where placed
    QVector<bool> placed;                // the squares whose regions may be given
    QVector<QPointF> matchedMm;          // the marks matched, on the page
    QVector<int> marksUsed, squaresUsed; // of those seen
    bool bySquares = false;              // placed by the squares alone
    double scale = 0;                    // picture pixels per page millimetre about its centre
    QPointF centre;                      // the page's centre in the picture
};

double scaleAt(const QTransform &t, QPointF mm)
{
    return std::sqrt(std::abs(QLineF(t.map(mm), t.map(mm + QPointF(1, 0))).length() *
                              QLineF(t.map(mm), t.map(mm + QPointF(0, 1))).length()));
}

// Mean grey over a square of the picture about a point; false outside the picture.
bool meanAbout(const QImage &grey, QPointF p, double half, double *value)
{
    const int x0 = int(std::floor(p.x() - half)), x1 = int(std::floor(p.x() + half));
    const int y0 = int(std::floor(p.y() - half)), y1 = int(std::floor(p.y() + half));
    if (x0 < 0 || y0 < 0 || x1 >= grey.width() || y1 >= grey.height())
        return false;
    // Every other pixel of a large square does as well, at a quarter of the cost.
    const int step = half > 6 ? 2 : 1;
    double sum = 0;
    int n = 0;
    for (int y = y0; y <= y1; y += step) {
        const uchar *row = grey.constScanLine(y);
        for (int x = x0; x <= x1; x += step, ++n)
            sum += row[x];
    }
    *value = sum / n;
    return true;
}

// The marks seen, by place, for finding the one nearest to a point without going through all.
class MarkGrid
{
public:
    MarkGrid(const QVector<MarkFinder::Mark> &marks, const QVector<bool> &available, double cell)
        : m_marks(marks)
        , m_cell(std::max(cell, 4.0))
    {
        for (int i = 0; i < marks.size(); ++i)
            if (available[i])
                m_cells[key(marks[i].centre)].push_back(i);
    }
    // The mark nearest to a point within a tolerance, or -1; -1 too when a second one is nearly
    // as near, as the point does not say which it is.
    int nearest(QPointF p, double tolerance) const
    {
        int best = -1;
        double bestDistance = tolerance, second = 1e9;
        const int reach = int(std::ceil(tolerance / m_cell));
        const auto [cx, cy] = cellOf(p);
        for (int y = cy - reach; y <= cy + reach; ++y)
            for (int x = cx - reach; x <= cx + reach; ++x) {
                const auto it = m_cells.find({x, y});
                if (it == m_cells.end())
                    continue;
                for (const int i : it->second) {
                    const double d = QLineF(p, m_marks[i].centre).length();
                    if (d < bestDistance) {
                        second = bestDistance;
                        bestDistance = d;
                        best = i;
                    } else if (d < second) {
                        second = d;
                    }
                }
            }
        if (best >= 0 && second < tolerance && second < 2 * bestDistance)
            return -1;
        return best;
    }

private:
    std::pair<int, int> cellOf(QPointF p) const
    {
        return {int(std::floor(p.x() / m_cell)), int(std::floor(p.y() / m_cell))};
    }
    std::pair<int, int> key(QPointF p) const { return cellOf(p); }

    const QVector<MarkFinder::Mark> &m_marks;
    double m_cell;
    std::map<std::pair<int, int>, std::vector<int>> m_cells;
};

// The sheet found by its finder marks: two marks seen taken for two of one square's marks fix a
// similarity, scored by the other marks of the layout it puts on a mark seen; the best few are
// refined, and the best of them must explain three marks of one square, or four and more of the
// sheet, and look like the sheet in the picture where it puts it.
bool matchMarks(const SheetLayout &layout, const QImage &grey,
                const QVector<MarkFinder::Mark> &marks, const QVector<bool> &available,
                Candidate *out)
{
    const QVector<SheetLayout::Marker> layoutMarks = layout.markers();
    const int squaresCount = layout.squares().size();
    const double moduleMm = layout.markerModuleMm();
    const int n = marks.size(), nl = layoutMarks.size();
    int free = 0;
    double largest = 0;
    for (int i = 0; i < n; ++i)
        if (available[i]) {
            ++free;
            largest = std::max(largest, marks[i].module);
        }
    if (free < 3)
        return false;
    const MarkGrid grid(marks, available, 4 * largest);

    // How far from where a transform puts a mark one seen may be: a little for the marks'
    // centres, more the further the mark is from those matched already, which fixed the
    // transform (a tilt bends what is predicted far away).
    const auto tolerance = [&](double reachMm, double pixelsPerMm) {
        return std::min(1.2 * moduleMm + 0.03 * reachMm, MaxToleranceMm) * pixelsPerMm;
    };

    // The seeds: pairs of one square's marks (every view that can be placed shows a square's
    // three), and the distances between them in modules, to skip pairs seen too near or far.
    struct Seed
    {
        int a, b;
        QLineF page;
    };
    std::vector<Seed> seeds;
    double nearestModules = 1e9, furthestModules = 0;
    for (int a = 0; a < nl; ++a)
        for (int b = 0; b < nl; ++b)
            if (a != b && layoutMarks[a].group == layoutMarks[b].group) {
                const QLineF page(layoutMarks[a].centre, layoutMarks[b].centre);
                seeds.push_back({a, b, page});
                nearestModules = std::min(nearestModules, page.length() / moduleMm);
                furthestModules = std::max(furthestModules, page.length() / moduleMm);
            }

    struct Hypothesis
    {
        QTransform transform;
        int inliers = 0;
        double scale = 0;
        double residual = 0;
        QVector<QPointF> from, to; // the matched marks after refining
        QVector<int> markOf;       // for each layout mark, the mark seen, or -1
    };
    QVector<Hypothesis> hypotheses;
    std::set<std::vector<int>> readings;
    for (int i = 0; i < n; ++i) {
        if (!available[i])
            continue;
        for (int k = 0; k < n; ++k) {
            if (i == k || !available[k])
                continue;
            const QLineF seen(marks[i].centre, marks[k].centre);
            const double modules = seen.length() / std::sqrt(marks[i].module * marks[k].module);
            if (modules < 0.7 * nearestModules || modules > 1.4 * furthestModules)
                continue;
            const double si = marks[i].module / moduleMm, sk = marks[k].module / moduleMm;
            for (const Seed &seed : seeds) {
                const double s = seen.length() / seed.page.length();
                if (s < 0.7 * si || s > 1.4 * si || s < 0.7 * sk || s > 1.4 * sk)
                    continue;
                double turn = seed.page.angleTo(seen);
                if (turn > 180)
                    turn -= 360;
                if (std::abs(turn) > 20)
                    continue;
                QTransform t;
                t.translate(marks[i].centre.x(), marks[i].centre.y());
                t.rotate(-turn); // QLineF angles run counter-clockwise
                t.scale(s, s);
                t.translate(-layoutMarks[seed.a].centre.x(), -layoutMarks[seed.a].centre.y());
                std::vector<int> matched(std::size_t(nl), -1);
                int inliers = 0;
                for (int j = 0; j < nl; ++j) {
                    const double reach = std::min(
                        QLineF(layoutMarks[seed.a].centre, layoutMarks[j].centre).length(),
                        QLineF(layoutMarks[seed.b].centre, layoutMarks[j].centre).length());
                    matched[std::size_t(j)] =
                        grid.nearest(t.map(layoutMarks[j].centre), tolerance(reach, s));
                    inliers += matched[std::size_t(j)] >= 0;
                }
                if (inliers < 3)
                    continue;
                // Seeds that match the same marks the same way are one reading.
                if (!readings.insert(matched).second)
                    continue;
                QVector<int> markOf(nl, -1);
                markOf[seed.a] = i;
                markOf[seed.b] = k;
                hypotheses.append({t, inliers, s, 0, {}, {}, markOf});
            }
        }
    }
    std::stable_sort(
        hypotheses.begin(), hypotheses.end(),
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
                    grid.nearest(transform.map(layoutMarks[j].centre), tolerance(reach, h.scale));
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
                ok = fit(h.from, h.to, h.from.size() >= 5 && fixPerspective(h.from), &refined) ||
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
        double sum = 0;
        for (int i = 0; i < h.from.size(); ++i)
            sum += std::pow(QLineF(transform.map(h.from[i]), h.to[i]).length(), 2);
        h.residual = h.from.isEmpty() ? 0 : std::sqrt(sum / h.from.size());
        // Four marks fix a perspective transform exactly, whether they are matched rightly or
        // not: the affine fit's residual (a tilt's share allowed) tells, then the perspective
        // one is taken.
        const bool four = h.from.size() == 4 && fixPerspective(h.from);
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
    std::stable_sort(
        hypotheses.begin(), hypotheses.end(),
        [](const Hypothesis &a, const Hypothesis &b) { return a.inliers > b.inliers; });
    // Three marks fix a square; two could be any of several, and a tie between readings that
    // give one mark seen two places on the sheet means the picture does not say which part
    // of the sheet it shows.
    if (hypotheses.isEmpty() || hypotheses[0].inliers < 3)
        return false;
    const Hypothesis &best = hypotheses[0];
    for (int i = 1; i < hypotheses.size(); ++i) {
        if (hypotheses[i].inliers < best.inliers)
            break;
        for (int j = 0; j < nl; ++j) {
            const int m = hypotheses[i].markOf[j];
            if (m >= 0 && best.markOf.contains(m) && best.markOf[j] != m)
                return false;
        }
    }
    const QTransform transform = best.transform;
    const QVector<QPointF> &from = best.from;

    // The picture must look like the sheet where the transform puts it: mark cores and squares
    // dark, the rings and paper around them light.
    const auto sample = [&](QPointF mm, double *value) {
        return meanAbout(grey, transform.map(mm), 1, value);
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
    // Only where the marks that fixed the transform make it sure: the squares beside two or
    // more of them (or all, from five marks and more). A square in the picture must be dark all
    // through with light paper on all four sides: its edges are what the sighting is for, and a
    // wall of mark-like tiles puts a tile's dark core where a square's centre would be.
    const QVector<SheetLayout::SlantedSquare> squares = layout.squares();
    for (int s = 0; s < squares.size(); ++s) {
        if (from.size() < 5 && matchedOf(s) < 2)
            continue;
        QVector<QPointF> around;
        std::vector<double> outside, inside;
        for (int side = 0; side < 4; ++side) {
            const QPointF normal = layout.edgeNormal(4 * s + side);
            around.append(squares[s].centre + normal * (squares[s].side / 2 + 3));
            for (const double beyond : {3.0, 9.0}) {
                double v = 0;
                if (sample(squares[s].centre + normal * (squares[s].side / 2 + beyond), &v))
                    outside.push_back(v);
            }
        }
        QTransform turn;
        turn.rotate(squares[s].degrees);
        for (const double u : {-0.3, 0.0, 0.3})
            for (const double v : {-0.3, 0.0, 0.3}) {
                double value = 0;
                if (sample(squares[s].centre + turn.map(QPointF(u, v) * squares[s].side), &value))
                    inside.push_back(value);
            }
        if (inside.size() == 9 && outside.size() == 8 &&
            *std::max_element(inside.begin(), inside.end()) + 16 >=
                *std::min_element(outside.begin(), outside.end()))
            return false;
        const int agreedBefore = agree, pairsBefore = pairs;
        compare(squares[s].centre, around);
        if (pairs - pairsBefore == 4 && agree - agreedBefore < 4)
            return false;
    }
    if (pairs < 8 || agree < 0.9 * pairs || median(lights) - median(darks) < 40)
        return false;

    Candidate &c = *out;
    c.sheetToImage = transform;
    c.squareToImage = QVector<QTransform>(squaresCount, transform);
    c.placed = QVector<bool>(squaresCount, false);
    c.matchedMm = from;
    for (int j = 0; j < nl; ++j)
        if (best.markOf[j] >= 0)
            c.marksUsed.append(best.markOf[j]);
    // With fewer than five marks no perspective is fixed with marks to spare: the three of one
    // square, where seen, place that square best by themselves, and only it.
    bool alone = false;
    if (from.size() < 5) {
        for (int g = 0; g < squaresCount && !alone; ++g) {
            QVector<QPointF> f, t;
            for (int j = 0; j < nl; ++j)
                if (best.markOf[j] >= 0 && layoutMarks[j].group == g) {
                    f.append(layoutMarks[j].centre);
                    t.append(marks[best.markOf[j]].centre);
                }
            QTransform local;
            if (f.size() == 3 && fit(f, t, false, &local)) {
                c.squareToImage[g] = local;
                c.placed[g] = true;
                alone = true;
            }
        }
    }
    // Else a square's regions beside two of its own marks at least, unless marks enough to
    // spare fixed the perspective.
    if (!alone)
        for (int g = 0; g < squaresCount; ++g)
            c.placed[g] = matchedOf(g) >= 2 || from.size() >= 6;
    c.scale = scaleAt(transform, layout.centreMm());
    c.centre = transform.map(layout.centreMm());
    return true;
}

// The rise, millimetres on the page, of a square's side from 10 % to 90 % between its ink and
// the paper beyond, read outward from its centre along the side's normal; negative if unread.
double riseAcross(const QImage &grey, const QTransform &t, QPointF centre, QPointF normal,
                  double half)
{
    std::vector<double> values;
    const double step = 0.25;
    for (double d = 0; d <= 2 * half; d += step) {
        double v = 0;
        if (!meanAbout(grey, t.map(centre + normal * d), 0.5, &v))
            return -1;
        values.push_back(v);
    }
    const auto meanOver = [&](double from, double to) {
        double sum = 0;
        int n = 0;
        for (std::size_t i = std::size_t(from / step); i < values.size() && i * step <= to;
             ++i, ++n)
            sum += values[i];
        return n ? sum / n : 0.0;
    };
    const double ink = meanOver(0, 0.3 * half), paper = meanOver(1.7 * half, 2 * half);
    if (paper - ink < 20)
        return -1;
    const auto crossing = [&](double level) {
        for (std::size_t i = 1; i < values.size(); ++i)
            if ((values[i] - ink) / (paper - ink) >= level)
                return (i - 1 +
                        ((level * (paper - ink) + ink) - values[i - 1]) /
                            std::max(1e-9, values[i] - values[i - 1])) *
                       step;
        return -1.0;
    };
    const double low = crossing(0.1), high = crossing(0.9);
    return low >= 0 && high > low ? high - low : -1;
}

// The sheet found by its two squares alone, as a blur too wide for the finder marks leaves
// them, or a sheet too small in the picture for their rings: two dark squares of the same
// size, as far apart as the layout has them for their size, each turned from the line between
// them as the layout turns it (a few degrees, opposite ways: what tiles, floors and windows
// seldom do), with paper where the layout has paper and the marks darker than it where the
// layout has them.
bool matchSquares(const SheetLayout &layout, const QImage &grey,
                  const QVector<SquareFinder::Square> &squares, const QVector<bool> &available,
                  Candidate *out)
{
    const QVector<SheetLayout::SlantedSquare> page = layout.squares();
    if (page.size() != 2)
        return false;
    const QLineF baseline(page[0].centre, page[1].centre);
    const double sideMm = page[0].side;
    const auto turnOff = [](double a, double b) { // degrees apart, modulo 90
        double d = std::fmod(a - b, 90.0);
        if (d > 45)
            d -= 90;
        if (d < -45)
            d += 90;
        return std::abs(d);
    };
    struct Found
    {
        Candidate candidate;
        double score = 0;
    };
    bool any = false;
    Found best;
    for (int i = 0; i < squares.size(); ++i) {
        if (!available[i])
            continue;
        for (int k = 0; k < squares.size(); ++k) {
            if (k == i || !available[k] || squares[k].level != squares[i].level)
                continue;
            const SquareFinder::Square &a = squares[i], &b = squares[k];
            if (a.side > 1.25 * b.side || b.side > 1.25 * a.side)
                continue;
            const QLineF seen(a.centre, b.centre);
            const double scale = seen.length() / baseline.length();
            const double expected = sideMm * scale;
            if (a.side < 0.75 * expected || a.side > 1.25 * expected || b.side < 0.75 * expected ||
                b.side > 1.25 * expected)
                continue;
            // The line between them, turned as the picture turns the page (clockwise, degrees).
            const double turn =
                std::atan2(b.centre.y() - a.centre.y(), b.centre.x() - a.centre.x()) * 180 / M_PI;
            if (std::abs(turn) > 25)
                continue;
            if (turnOff(a.degrees, turn + page[0].degrees) > 3 ||
                turnOff(b.degrees, turn + page[1].degrees) > 3 ||
                turnOff(a.degrees - b.degrees, page[0].degrees - page[1].degrees) > 2.5)
                continue;
            QTransform t;
            t.translate(a.centre.x(), a.centre.y());
            t.rotate(turn);
            t.scale(scale, scale);
            t.translate(-page[0].centre.x(), -page[0].centre.y());
            // The picture must look like the sheet where this puts it, as blurred as its
            // squares' sides show it: their rise read across each side.
            std::vector<double> rises;
            for (int s = 0; s < 2; ++s)
                for (int side = 0; side < 4; ++side) {
                    const double r = riseAcross(grey, t, page[s].centre,
                                                layout.edgeNormal(4 * s + side), sideMm / 2);
                    if (r > 0)
                        rises.push_back(r);
                }
            if (rises.size() < 4)
                continue;
            const double blurMm = median(rises) / 2.563; // a Gaussian's sigma of that rise
            std::vector<double> darks, lights;
            int agree = 0, pairs = 0;
            // Each square dark all through its inside, at nine places well within it (as far
            // from its sides as the blur allows): a blob made of a pattern's parts (a finder mark
            // seen coarsely, a tile's) is light somewhere there.
            const double pixels = 0.1 * expected;
            const double within = std::clamp(0.5 - 2.5 * blurMm / sideMm, 0.0, 0.25);
            bool solid = true;
            for (int s = 0; s < 2 && solid; ++s)
                for (const double u : {-within, 0.0, within})
                    for (const double v : {-within, 0.0, within}) {
                        double dark = 0;
                        const QPointF at = page[s].centre + QPointF(u, v) * sideMm;
                        solid = solid && meanAbout(grey, t.map(at), pixels, &dark);
                        darks.push_back(dark);
                    }
            if (!solid)
                continue;
            const double dark = *std::max_element(darks.begin(), darks.end());
            QVector<QPointF> paper;
            const double beyond = std::max(8.0, 2.5 * blurMm);
            for (int s = 0; s < 2; ++s)
                for (int side = 0; side < 4; ++side)
                    for (const double more : {0.0, 7.0})
                        paper.append(page[s].centre + layout.edgeNormal(4 * s + side) *
                                                          (sideMm / 2 + beyond + more));
            const QPointF c = layout.centreMm();
            for (const QPointF &o : {QPointF(0, -10), QPointF(0, 10), QPointF(-52, -45),
                                     QPointF(52, -45), QPointF(-52, 45), QPointF(52, 45)})
                paper.append(c + o);
            for (const QPointF &mm : paper) {
                double light = 0;
                if (!meanAbout(grey, t.map(mm), 2 * scale, &light))
                    continue;
                lights.push_back(light);
                ++pairs;
                agree += light > dark + 16;
            }
            if (pairs < 12 || agree < 0.95 * pairs)
                continue;
            const double paperGrey = median(lights), contrast = paperGrey - median(darks);
            // Dark evenly: the insides differ by little against the paper's contrast.
            if (dark - *std::min_element(darks.begin(), darks.end()) > 0.25 * contrast)
                continue;
            if (contrast < 40)
                continue;
            // The finder marks: each a dark blob, blurred or not, where the layout has it, as
            // dark as its ink (two thirds of its square) blurred so far leaves it.
            const double markHalf = layout.markerSizeMm() / 2;
            const double reach = std::erf(markHalf / (std::sqrt(2.0) * std::max(blurMm, 0.01)));
            const double markDarkness = 0.67 * reach * reach;
            int marks = 0, darker = 0;
            const double half = markHalf * scale * 0.7;
            for (const SheetLayout::Marker &m : layout.markers()) {
                double value = 0;
                if (!meanAbout(grey, t.map(m.centre), half, &value))
                    continue;
                ++marks;
                darker += value < paperGrey - 0.4 * markDarkness * contrast;
            }
            if (marks < 4 || darker < marks - 1)
                continue;
            const double score = agree + darker + scale * 1e-3;
            if (any && score <= best.score)
                continue;
            any = true;
            best.score = score;
            Candidate &cand = best.candidate;
            cand = Candidate();
            cand.sheetToImage = t;
            cand.bySquares = true;
            cand.squaresUsed = {i, k};
            cand.scale = scale;
            cand.centre = t.map(c);
            // Each square by its own centre and turn: near it that is exact to a pixel or so,
            // whatever a tilt does to the page's far side.
            for (int s = 0; s < 2; ++s) {
                const SquareFinder::Square &seenSquare = s == 0 ? a : b;
                double own = seenSquare.degrees - page[s].degrees;
                // The square's own turn, taken nearest to the line's.
                while (own - turn > 45)
                    own -= 90;
                while (own - turn < -45)
                    own += 90;
                QTransform local;
                local.translate(seenSquare.centre.x(), seenSquare.centre.y());
                local.rotate(own);
                local.scale(scale, scale);
                local.translate(-page[s].centre.x(), -page[s].centre.y());
                cand.squareToImage.append(local);
                cand.placed.append(true);
            }
        }
    }
    if (any)
        *out = best.candidate;
    return any;
}

// Two marks seen as two of one square's marks stand, and no more of the sheet: a view zoomed in
// too far, or aimed off the sheet.
bool partlyInView(const SheetLayout &layout, const QVector<MarkFinder::Mark> &marks)
{
    const QVector<SheetLayout::Marker> layoutMarks = layout.markers();
    const double moduleMm = layout.markerModuleMm();
    for (int i = 0; i < marks.size(); ++i)
        for (int k = i + 1; k < marks.size(); ++k) {
            const MarkFinder::Mark &a = marks[i], &b = marks[k];
            if (a.module > 1.25 * b.module || b.module > 1.25 * a.module)
                continue;
            const QLineF seen(a.centre, b.centre);
            const double modules = seen.length() / ((a.module + b.module) / 2);
            for (int p = 0; p < layoutMarks.size(); ++p)
                for (int q = 0; q < layoutMarks.size(); ++q) {
                    if (p == q || layoutMarks[p].group != layoutMarks[q].group)
                        continue;
                    const QLineF page(layoutMarks[p].centre, layoutMarks[q].centre);
                    double turn = page.angleTo(seen);
                    if (turn > 180)
                        turn -= 360;
                    if (std::abs(modules / (page.length() / moduleMm) - 1) < 0.15 &&
                        std::abs(turn) < 20)
                        return true;
                }
        }
    return false;
}

} // namespace

SheetFinder::SheetFinder(const SheetLayout &layout)
    : m_layout(layout)
{
}

SheetSighting SheetFinder::find(const QImage &picture) const
{
    SheetSighting sighting;
    if (picture.isNull())
        return sighting;
    const PicturePyramid pyramid(picture);
    const QImage &grey = pyramid.picture();
    const QVector<MarkFinder::Mark> marks = MarkFinder::find(pyramid);
    const QVector<SquareFinder::Square> squares = SquareFinder::find(pyramid);

    // Every sheet in view: by its marks first, each sheet's marks taken out before the next is
    // looked for, then by squares where the marks place none.
    QVector<Candidate> sheets;
    QVector<bool> freeMarks(marks.size(), true), freeSquares(squares.size(), true);
    for (int round = 0; round < MaxSheets; ++round) {
        Candidate c;
        if (!matchMarks(m_layout, grey, marks, freeMarks, &c))
            break;
        for (const int m : c.marksUsed)
            freeMarks[m] = false;
        sheets.append(c);
    }
    const double squareSide = m_layout.squares().first().side;
    while (sheets.size() <= MaxSheets) {
        Candidate c;
        if (!matchSquares(m_layout, grey, squares, freeSquares, &c))
            break;
        // Its squares as seen on every level of the pyramid.
        for (const int used : c.squaresUsed)
            for (int s = 0; s < squares.size(); ++s)
                if (QLineF(squares[s].centre, squares[used].centre).length() <
                    0.3 * squares[used].side)
                    freeSquares[s] = false;
        // The same sheet as one found already (by its marks, or by its squares on another level
        // of the pyramid): its squares fill in those the marks did not place.
        bool same = false;
        for (Candidate &sheet : sheets) {
            if (QLineF(sheet.centre, c.centre).length() > 0.5 * squareSide * c.scale ||
                sheet.scale > 1.25 * c.scale || c.scale > 1.25 * sheet.scale)
                continue;
            same = true;
            for (int s = 0; s < sheet.placed.size(); ++s)
                if (!sheet.placed[s] && c.placed.value(s)) {
                    sheet.placed[s] = true;
                    sheet.squareToImage[s] = c.squareToImage[s];
                    // Far from its marks, placed by its own outline: no marks' reach applies.
                    sheet.matchedMm.clear();
                }
            break;
        }
        if (!same && sheets.size() < MaxSheets)
            sheets.append(c);
    }
    if (sheets.isEmpty()) {
        sighting.partlyInView = partlyInView(m_layout, marks);
        return sighting;
    }

    // The one measured: the largest, else (within a tenth of its size) the nearest the centre.
    const QPointF middle(grey.width() / 2.0, grey.height() / 2.0);
    int chosen = 0;
    for (int i = 1; i < sheets.size(); ++i) {
        const Candidate &a = sheets[i], &b = sheets[chosen];
        const bool alike = a.scale < 1.1 * b.scale && b.scale < 1.1 * a.scale;
        if ((!alike && a.scale > b.scale) ||
            (alike && QLineF(a.centre, middle).length() < QLineF(b.centre, middle).length()))
            chosen = i;
    }
    const Candidate &sheet = sheets[chosen];
    sighting.found = true;
    sighting.otherSheetInView = sheets.size() > 1;
    sighting.markersFound = sheet.matchedMm.size();
    sighting.bySquares = sheet.bySquares;
    int placedSquares = 0, onlyPlaced = -1;
    for (int s = 0; s < sheet.placed.size(); ++s)
        if (sheet.placed[s]) {
            ++placedSquares;
            onlyPlaced = s;
        }
    const QTransform transform =
        placedSquares == 1 ? sheet.squareToImage[onlyPlaced] : sheet.sheetToImage;

    // The regions of the squares placed, each as large as the blur measured may need and no
    // larger, wholly in the picture.
    const QRect frame(0, 0, grey.width(), grey.height());
    const QVector<QRectF> regions = m_layout.edgeRegionsMm();
    for (int i = 0; i < regions.size(); ++i) {
        const int square = SheetLayout::squareOfRegion(i);
        if (!sheet.placed.value(square))
            continue;
        // Only near the marks that fixed the transform is it sure to a pixel: far from three
        // marks an affine transform misses a tilt's perspective.
        if (!sheet.matchedMm.isEmpty()) {
            double reach = 1e9;
            for (const QPointF &m : sheet.matchedMm)
                reach = std::min(reach, QLineF(m, regions[i].center()).length());
            if (reach > MaxRegionReachMm)
                continue;
        }
        const QTransform &t = sheet.squareToImage[square];
        const QPointF c = regions[i].center(), normal = m_layout.edgeNormal(i);
        const double pixelsPerMm = scaleAt(t, c);
        const bool acrossIsWidth = i % 4 < 2;
        double across = acrossIsWidth ? regions[i].width() : regions[i].height();
        double along = acrossIsWidth ? regions[i].height() : regions[i].width();
        across = std::min(across, MaxAcrossPx / pixelsPerMm);
        along = std::min(along, MaxAlongPx / pixelsPerMm);
        // Cut by the picture's border, smaller about the edge, to half its size at least.
        QPolygonF outline;
        QRect pixels;
        bool inside = false;
        for (double shrink = 1; shrink > 0.49 && !inside; shrink -= 0.125) {
            const QSizeF size = acrossIsWidth ? QSizeF(across * shrink, along * shrink)
                                              : QSizeF(along * shrink, across * shrink);
            const QRectF mm(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(),
                            size.height());
            outline = t.map(QPolygonF(mm));
            const QRectF box = outline.boundingRect();
            pixels =
                QRect(QPoint(int(std::floor(box.left())), int(std::floor(box.top()))),
                      QPoint(int(std::ceil(box.right())) - 1, int(std::ceil(box.bottom())) - 1));
            inside = frame.contains(pixels);
        }
        if (!inside) {
            ++sighting.regionsCut;
            continue;
        }
        if (std::min(pixels.width(), pixels.height()) < MinRegionPx) {
            ++sighting.regionsTooSmall;
            continue;
        }
        sighting.edgeOutlines.append(outline);
        sighting.edgeRegions.append(pixels);
        sighting.pixelsPerMm.append(
            QLineF(t.map(c - normal * 0.5), t.map(c + normal * 0.5)).length());
        sighting.regionIndex.append(i);
    }

    // The paper, from its code: which of the two slots beside the centre is printed black.
    const QVector<QRectF> codes = m_layout.paperCodeSlotsMm();
    double slot[2] = {0, 0}, paper[2] = {0, 0};
    bool seen = true;
    for (int k = 0; k < 2 && seen; ++k) {
        const QPointF at = codes[k].center();
        const double half = codes[k].width() * 0.3 * sheet.scale;
        double left = 0, right = 0;
        seen = meanAbout(grey, sheet.sheetToImage.map(at), half, &slot[k]) &&
               meanAbout(grey, sheet.sheetToImage.map(at - QPointF(12, 0)), half, &left) &&
               meanAbout(grey, sheet.sheetToImage.map(at + QPointF(12, 0)), half, &right);
        paper[k] = (left + right) / 2;
    }
    if (seen) {
        const double contrast0 = paper[0] - slot[0], contrast1 = paper[1] - slot[1];
        const double clear = 0.5 * std::max(contrast0, contrast1);
        const int dark = contrast0 > contrast1 ? 0 : 1;
        if (std::max(contrast0, contrast1) > 20 && std::min(contrast0, contrast1) < clear) {
            const SheetLayout found = SheetLayout::forCodeSlot(dark);
            sighting.paper = found.paperName();
            // The transform in that paper's own millimetres: the band is the same on every paper
            // about the page's centre.
            QTransform shift;
            shift.translate(m_layout.centreMm().x() - found.centreMm().x(),
                            m_layout.centreMm().y() - found.centreMm().y());
            sighting.sheetToImage = shift * transform;
        }
    }
    if (sighting.paper.isEmpty())
        sighting.sheetToImage = transform;
    return sighting;
}
