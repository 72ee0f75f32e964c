#include "tonecurveestimator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace focus {

namespace {

constexpr int MinProfiles = 40;
// Profiles of fewer pixels per bin than this are left out: with few rows along the edge (a
// sheet far away) the bins' placing skews the profile more than a curve does.
constexpr double MinSamplesPerBin = 8;
// A curve within this of linear is linear: the profiles' noise moves the fit that much.
constexpr double LinearWithin = 0.08;
constexpr double Bt709Gamma = 1 / 0.45;
// A side this dark lies below video range's black (16): the picture is in full range.
constexpr double VideoBlackSeen = 12;
// How much more asymmetric linear light must be than the curve taken.
constexpr double MinEvidence = 1.3;

// Where a rising or falling normalised profile crosses 0.5 nearest to place 0 (the edge's
// line), by the places given; false if it does not.
bool middleOf(const std::vector<double> &n, const std::vector<double> &place, double *middle)
{
    const int size = int(n.size());
    int near = 0;
    for (int i = 0; i < size; ++i)
        if (std::abs(place[std::size_t(i)]) < std::abs(place[std::size_t(near)]))
            near = i;
    for (int d = 0; d < size; ++d)
        for (const int i : {near - d, near + d}) {
            if (i < 0 || i + 1 >= size)
                continue;
            const double a = n[std::size_t(i)] - 0.5, b = n[std::size_t(i + 1)] - 0.5;
            if (a * b <= 0 && a != b) {
                const double t = a / (a - b);
                *middle =
                    place[std::size_t(i)] + t * (place[std::size_t(i + 1)] - place[std::size_t(i)]);
                return true;
            }
        }
    return false;
}

// Weighted least squares: the residual sum of squares of y on the columns of x, by the columns
// made orthonormal one after another (modified Gram-Schmidt), which keeps its precision where
// the columns are nearly alike, as error functions of neighbouring widths are.
double residual(std::vector<std::vector<double>> x, std::vector<double> y,
                const std::vector<double> &w)
{
    const std::size_t n = y.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double root = std::sqrt(w[i]);
        y[i] *= root;
        for (auto &column : x)
            column[i] *= root;
    }
    for (std::size_t c = 0; c < x.size(); ++c) {
        auto &q = x[c];
        for (std::size_t d = 0; d < c; ++d) {
            double dot = 0;
            for (std::size_t i = 0; i < n; ++i)
                dot += x[d][i] * q[i];
            for (std::size_t i = 0; i < n; ++i)
                q[i] -= dot * x[d][i];
        }
        double norm = 0;
        for (const double v : q)
            norm += v * v;
        norm = std::sqrt(norm);
        if (norm < 1e-9) { // a column the others already span
            std::fill(q.begin(), q.end(), 0.0);
            continue;
        }
        for (double &v : q)
            v /= norm;
        double dot = 0;
        for (std::size_t i = 0; i < n; ++i)
            dot += q[i] * y[i];
        for (std::size_t i = 0; i < n; ++i)
            y[i] -= dot * q[i];
    }
    double sum = 0;
    for (const double v : y)
        sum += v * v;
    return sum;
}

// A curve as a table over grey levels, read between its entries: the estimate tries every
// curve on every profile, and the table is made once for all of them.
class Linearised
{
public:
    explicit Linearised(const ToneCurve &curve)
    {
        for (int v = 0; v < 256; ++v)
            m_table[std::size_t(v)] = curve.toLinear(v);
    }
    double operator()(double grey) const
    {
        const double g = std::clamp(grey, 0.0, 255.0);
        const int i = std::min(254, int(g));
        const double t = g - i;
        return m_table[std::size_t(i)] +
               t * (m_table[std::size_t(i + 1)] - m_table[std::size_t(i)]);
    }

private:
    std::array<double, 256> m_table;
};

// The disc's profile (a lens out of focus): the share of a disc of radius r beyond a chord at d.
double discRise(double d, double r)
{
    const double u = std::clamp(d / r, -1.0, 1.0);
    return 2 * (u * std::sqrt(1 - u * u) + std::asin(u)) / 3.14159265358979323846;
}

// A profile linearised by a curve: values, each bin's weight (its noise after the curve: the
// pixels' noise is even in grey levels, and the curve's slope carries it over), and the middle,
// from the profile smoothed over half a rise each way (a symmetric smoothing keeps a symmetric
// profile's middle where it is, and keeps the bins' noise from moving it as the curve changes).
struct Linear
{
    std::vector<double> y, w, smooth;
    double middle = 0;
};

bool linearise(const EdgeProfile &p, const Linearised &curve, bool weights, Linear *out)
{
    const int n = int(p.value.size());
    if (!p.valid || n < 16 || int(p.place.size()) != n || std::abs(p.last - p.first) < 1)
        return false;
    const double g0 = curve(p.first), g1 = curve(p.last);
    if (std::abs(g1 - g0) < 1e-9)
        return false;
    Linear &l = *out;
    l.y.resize(std::size_t(n));
    l.w.assign(std::size_t(n), 1.0);
    // With the rounding; and a grey level at least, for a stream whose encoder took the noise
    // out and left its own errors, which are no fewer.
    const double pixelVariance = std::max(p.noise * p.noise, 1.0) + 1.0 / 12;
    for (int i = 0; i < n; ++i) {
        const double e = p.value[std::size_t(i)];
        l.y[std::size_t(i)] = curve(e);
        if (weights) {
            const double slope = curve(e + 0.5) - curve(e - 0.5);
            const int count =
                i < int(p.samples.size()) ? std::max(1, p.samples[std::size_t(i)]) : 1;
            l.w[std::size_t(i)] = count / std::max(slope * slope * pixelVariance, 1e-30);
        }
    }
    const double halfRise = 0.5 * std::max(p.rise, 0.5);
    l.smooth.resize(std::size_t(n));
    std::vector<double> v(l.y.size());
    for (int i = 0, from = 0, to = 0; i < n; ++i) {
        const double at = p.place[std::size_t(i)];
        while (p.place[std::size_t(from)] < at - halfRise)
            ++from;
        while (to + 1 < n && p.place[std::size_t(to + 1)] <= at + halfRise)
            ++to;
        double sum = 0;
        for (int j = from; j <= to; ++j)
            sum += l.y[std::size_t(j)];
        l.smooth[std::size_t(i)] = sum / (to - from + 1);
        v[std::size_t(i)] = (l.smooth[std::size_t(i)] - g0) / (g1 - g0);
    }
    return middleOf(v, p.place, &l.middle);
}

// One profile's departure from point symmetry under a curve (see the class), or a negative
// value where it cannot be judged; width, the rise's scale in pixels (a Gaussian's sigma).
double profileAsymmetry(const EdgeProfile &p, const Linearised &curve, double width)
{
    Linear l;
    if (!linearise(p, curve, true, &l))
        return -1;
    const std::size_t n = l.y.size();
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = p.place[i] - l.middle;
    std::vector<std::vector<double>> x{std::vector<double>(n, 1.0)};
    // Point-symmetric rises: a Gaussian blur's of seven widths and a defocused disc's of three.
    for (const double f : {0.33, 0.5, 0.7, 1.0, 1.4, 2.0, 3.0}) {
        x.emplace_back();
        for (std::size_t i = 0; i < n; ++i)
            x.back().push_back(std::erf(d[i] / (std::sqrt(2.0) * f * width)));
    }
    for (const double f : {1.3, 1.85, 2.6}) {
        x.emplace_back();
        for (std::size_t i = 0; i < n; ++i)
            x.back().push_back(discRise(d[i], f * width));
    }
    // Uneven light scales the ink's and the paper's light alike: a slope of it adds the profile
    // times the distance.
    const double rise = std::max(p.rise, 0.5);
    x.emplace_back();
    for (std::size_t i = 0; i < n; ++i)
        x.back().push_back(d[i] / rise * l.smooth[i]);
    return residual(std::move(x), std::move(l.y), l.w);
}

// The width of the Gaussian rise that fits a profile best by itself under a curve, pixels.
double widthOf(const EdgeProfile &p, const Linearised &curve)
{
    const double rise = std::max(p.rise, 0.5);
    Linear l;
    if (!linearise(p, curve, false, &l))
        return rise / 2.563;
    const std::size_t n = l.y.size();
    const std::vector<double> ones(n, 1.0);
    const auto alone = [&](double width) {
        std::vector<double> c;
        c.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            c.push_back(std::erf((p.place[i] - l.middle) / (std::sqrt(2.0) * width)));
        return residual({ones, c}, l.y, l.w);
    };
    double lo = 0.2 * rise / 2.563, hi = 2.5 * rise / 2.563;
    double a = hi - 0.618 * (hi - lo), b = lo + 0.618 * (hi - lo);
    double ra = alone(a), rb = alone(b);
    for (int i = 0; i < 16; ++i) {
        if (ra < rb) {
            hi = b;
            b = a;
            rb = ra;
            a = hi - 0.618 * (hi - lo);
            ra = alone(a);
        } else {
            lo = a;
            a = b;
            ra = rb;
            b = lo + 0.618 * (hi - lo);
            rb = alone(b);
        }
    }
    return (lo + hi) / 2;
}

// The exponents tried, from a curve brighter than linear to one darker than any camera's.
constexpr double GridFrom = 0.5, GridStep = 0.1;
constexpr int GridSize = 31; // to 3.5

double gridGamma(int i)
{
    return GridFrom + GridStep * i;
}

} // namespace

ToneCurveEstimator::ToneCurveEstimator(int pictures, bool videoRange)
    : m_pictures(std::size_t(std::max(1, pictures)))
    , m_videoRange(videoRange)
{
}

ToneCurveEstimator::Picture ToneCurveEstimator::judge(const std::vector<EdgeProfile> &profiles,
                                                      bool videoRange)
{
    Picture picture;
    picture.power.assign(GridSize, 0.0);
    std::vector<Linearised> curves;
    curves.reserve(GridSize);
    for (int i = 0; i < GridSize; ++i)
        curves.emplace_back(ToneCurve(ToneCurve::Shape::Power, gridGamma(i), videoRange));
    const Linearised bt709(ToneCurve(ToneCurve::Shape::Video, Bt709Gamma, videoRange));
    // The rise's width, from a curve in the middle of those cameras use.
    const Linearised typical(ToneCurve(ToneCurve::Shape::Power, 2.0, videoRange));
    for (const EdgeProfile &p : profiles) {
        if (!p.valid || p.samples.empty())
            continue;
        double samples = 0;
        for (const int c : p.samples)
            samples += c;
        if (samples / double(p.samples.size()) < MinSamplesPerBin)
            continue;
        const double width = widthOf(p, typical);
        std::vector<double> curve(GridSize);
        bool usable = true;
        for (int i = 0; i < GridSize && usable; ++i) {
            curve[std::size_t(i)] = profileAsymmetry(p, curves[std::size_t(i)], width);
            usable = curve[std::size_t(i)] >= 0;
        }
        const double video = usable ? profileAsymmetry(p, bt709, width) : -1;
        if (!usable || video < 0)
            continue;
        for (int i = 0; i < GridSize; ++i)
            picture.power[std::size_t(i)] += curve[std::size_t(i)];
        picture.bt709 += video;
        ++picture.profiles;
    }
    return picture;
}

ToneCurve ToneCurveEstimator::choose(const std::vector<const Picture *> &pictures, bool videoRange)
{
    std::vector<double> total(GridSize, 0.0);
    double video = 0;
    int count = 0;
    for (const Picture *p : pictures) {
        for (int i = 0; i < GridSize; ++i)
            total[std::size_t(i)] += p->power[std::size_t(i)];
        video += p->bt709;
        count += p->profiles;
    }
    if (count < MinProfiles)
        return ToneCurve();
    // A curve that darkens too little bends the profiles plainly; one that darkens too much
    // often hardly: the asymmetry climbs steeply below the camera's exponent and, but for sharp
    // edges, barely above it. Where it climbs plainly on both sides its least is taken (a
    // parabola through it and its neighbours); where it barely climbs above, the least exponent
    // the profiles allow: where, coming up from below, the asymmetry first comes within noise
    // (a few units, and a share of itself) of its least.
    const int best = int(std::min_element(total.begin(), total.end()) - total.begin());
    const double power = total[std::size_t(best)];
    const double noise = std::max(4.0, 0.0005 * power);
    const int above = std::min(GridSize - 1, best + 3);
    double gamma = gridGamma(best);
    if (best > 0 && total[std::size_t(above)] > power + 10 * noise) {
        const double l = total[std::size_t(best - 1)], r = total[std::size_t(best + 1)];
        const double curvature = l - 2 * power + r;
        if (curvature > 0)
            gamma += GridStep * std::clamp(0.5 * (l - r) / curvature, -0.5, 0.5);
    } else {
        const double allowed = power + noise;
        int first = 0;
        while (total[std::size_t(first)] > allowed)
            ++first;
        gamma = gridGamma(first);
        if (first > 0) { // between the grid's points, where the sum crosses the allowance
            const double before = total[std::size_t(first - 1)], at = total[std::size_t(first)];
            if (before > at)
                gamma -= GridStep * (allowed - at) / (before - at);
        }
    }
    // BT.709's curve, as video cameras encode, where it leaves clearly less asymmetry than the
    // best power law: by more than noise moves the sums (a few units) and a share of them.
    const double linearSum = total[std::size_t(std::lround((1 - GridFrom) / GridStep))];
    if (video < power - std::max(4.0, 0.002 * power) && linearSum >= MinEvidence * video)
        return ToneCurve(ToneCurve::Shape::Video, Bt709Gamma, videoRange);
    // A curve only on plain evidence: linear light must leave far more asymmetry than the curve.
    // A stream's encoder leaves edges less symmetric than noise does, and no curve mends that.
    const double linear = total[std::size_t(std::lround((1 - GridFrom) / GridStep))];
    if (std::abs(gamma - 1) < LinearWithin || linear < MinEvidence * power)
        return ToneCurve();
    return ToneCurve(ToneCurve::Shape::Power, gamma, videoRange);
}

void ToneCurveEstimator::add(const std::vector<EdgeProfile> &profiles)
{
    for (const EdgeProfile &p : profiles)
        if (p.valid && std::min(p.first, p.last) < VideoBlackSeen) {
            if (m_videoRange && !m_belowBlack)
                m_history.clear(); // judged in the wrong range
            m_belowBlack = true;
        }
    const bool videoRange = m_videoRange && !m_belowBlack;
    m_history.push_back(judge(profiles, videoRange));
    while (m_history.size() > m_pictures)
        m_history.pop_front();
    std::vector<const Picture *> all;
    for (const Picture &p : m_history)
        all.push_back(&p);
    m_curve = choose(all, videoRange);
}

int ToneCurveEstimator::profiles() const
{
    int count = 0;
    for (const Picture &p : m_history)
        count += p.profiles;
    return count;
}

bool ToneCurveEstimator::ready() const
{
    return profiles() >= MinProfiles;
}

void ToneCurveEstimator::clear()
{
    m_history.clear();
    m_belowBlack = false;
    m_curve = ToneCurve();
}

double ToneCurveEstimator::asymmetry(const std::vector<EdgeProfile> &profiles,
                                     const ToneCurve &curve, int *used)
{
    const Linearised table(curve);
    const Linearised typical(ToneCurve(ToneCurve::Shape::Power, 2.0, curve.videoRange()));
    double sum = 0;
    int count = 0;
    for (const EdgeProfile &p : profiles) {
        if (!p.valid)
            continue;
        const double a = profileAsymmetry(p, table, widthOf(p, typical));
        if (a < 0)
            continue;
        sum += a;
        ++count;
    }
    if (used)
        *used = count;
    return sum;
}

ToneCurve ToneCurveEstimator::fit(const std::vector<EdgeProfile> &profiles, bool videoRange)
{
    const Picture picture = judge(profiles, videoRange);
    return choose({&picture}, videoRange);
}

} // namespace focus
