#include "slantededge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace focus {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double binWidth = 0.25;        // pixels: four bins per pixel
constexpr double minAngle = 1.0;         // degrees
constexpr double maxAngle = 20.0;        // degrees
constexpr double minContrast = 10;       // grey levels
constexpr double frequencyStep = 0.0025; // cycles per pixel; finer than the bins' own spacing
constexpr double maxFrequency = 1.0;     // cycles per pixel
constexpr double flatTopMinHalf = 4.0;   // pixels: the flat-top window's least half-width

// The region's pixels with the edge running down the rows: a near-horizontal edge is transposed.
struct Patch
{
    int rows = 0, cols = 0;
    std::vector<float> px;
    float at(int r, int c) const { return px[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
};

struct Line
{
    double a = 0, b = 0; // edge at column a + b * row
    int rows = 0;        // rows that gave a centroid
    double rms = 0;      // of the centroids about the line, pixels
};

double hamming(double offset, double halfWidth)
{
    if (std::abs(offset) >= halfWidth)
        return 0;
    return 0.54 + 0.46 * std::cos(pi * offset / halfWidth);
}

// Per row, the centroid of the signed derivative under a Hamming window: without a line, one
// window across the whole row; with one, a window of halfWidth on each side of it.
Line fitLine(const Patch &p, double contrast, const Line *around, double halfWidth)
{
    std::vector<double> ys, xs;
    ys.reserve(std::size_t(p.rows));
    xs.reserve(std::size_t(p.rows));
    const double rowCentre = (p.cols - 1) / 2.0;
    for (int r = 0; r < p.rows; ++r) {
        const double centre = around ? around->a + around->b * r : rowCentre;
        const double half = around ? halfWidth : p.cols / 2.0;
        const int from = std::max(0, int(std::floor(centre - half)));
        const int to = std::min(p.cols - 1, int(std::ceil(centre + half)));
        double sum = 0, moment = 0;
        for (int c = from; c < to; ++c) {
            const double x = c + 0.5; // a difference sits between its two pixels
            const double w = hamming(x - centre, half);
            const double d = w * double(p.at(r, c + 1) - p.at(r, c));
            sum += d;
            moment += d * x;
        }
        // A row whose windowed step has the wrong sign or little of the edge's height crosses
        // something else, or nothing.
        if (sum * contrast <= 0 || std::abs(sum) < 0.1 * std::abs(contrast))
            continue;
        ys.push_back(r);
        xs.push_back(moment / sum);
    }
    Line line;
    // A few rounds of least squares, leaving out rows far off the line found so far.
    std::vector<char> use(ys.size(), 1);
    for (int round = 0; round < 3; ++round) {
        double n = 0, sy = 0, sx = 0, syy = 0, sxy = 0;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            if (!use[i])
                continue;
            n += 1;
            sy += ys[i];
            sx += xs[i];
            syy += ys[i] * ys[i];
            sxy += ys[i] * xs[i];
        }
        const double det = n * syy - sy * sy;
        if (n < 3 || det <= 0) {
            line.rows = 0;
            return line;
        }
        line.b = (n * sxy - sy * sx) / det;
        line.a = (sx - line.b * sy) / n;
        double ss = 0;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            const double e = xs[i] - (line.a + line.b * ys[i]);
            if (use[i])
                ss += e * e;
        }
        line.rms = std::sqrt(ss / n);
        line.rows = int(n);
        const double limit = std::max(0.5, 3 * line.rms);
        bool changed = false;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            const bool keep = std::abs(xs[i] - (line.a + line.b * ys[i])) <= limit;
            changed = changed || keep != bool(use[i]);
            use[i] = keep;
        }
        if (!changed)
            break;
    }
    return line;
}

// The edge spread function: every pixel's mean in bins of a quarter pixel along the normal, bin 0
// at the most negative distance, and the samples in each bin. Returns the share of empty bins
// near the edge.
double spread(const Patch &p, const Line &line, std::vector<double> &esf, int &centreBin,
              EdgeProfile *profile = nullptr)
{
    const double cosine = 1 / std::sqrt(1 + line.b * line.b);
    double lo = 1e300, hi = -1e300;
    for (int r : {0, p.rows - 1}) {
        const double x = line.a + line.b * r;
        lo = std::min(lo, (0 - x) * cosine);
        hi = std::max(hi, (p.cols - 1 - x) * cosine);
    }
    centreBin = int(std::ceil(-lo / binWidth));
    const int bins = centreBin + int(std::ceil(hi / binWidth)) + 1;
    std::vector<double> sum(std::size_t(bins), 0.0);
    std::vector<double> place(std::size_t(bins), 0.0);
    std::vector<int> count(std::size_t(bins), 0);
    for (int r = 0; r < p.rows; ++r) {
        const double x0 = line.a + line.b * r;
        for (int c = 0; c < p.cols; ++c) {
            const double d = (c - x0) * cosine;
            const int bin = int(std::floor(d / binWidth)) + centreBin;
            if (bin < 0 || bin >= bins)
                continue;
            sum[std::size_t(bin)] += p.at(r, c);
            place[std::size_t(bin)] += d;
            ++count[std::size_t(bin)];
        }
    }
    // Each full bin's mean value at its samples' mean place; the profile is then read at the
    // bins' centres between those points. With the phases spread evenly the two places agree;
    // where few phases are sampled (slopes of a small fraction) the samples sit off centre and
    // reading them as centred would bend the profile.
    std::vector<double> where, value;
    int emptyNear = 0, near = 0;
    const int nearBins = int(8 / binWidth);
    for (int i = 0; i < bins; ++i) {
        if (std::abs(i - centreBin) <= nearBins) {
            ++near;
            emptyNear += count[std::size_t(i)] == 0;
        }
        if (count[std::size_t(i)] == 0)
            continue;
        where.push_back(place[std::size_t(i)] / count[std::size_t(i)]);
        value.push_back(sum[std::size_t(i)] / count[std::size_t(i)]);
    }
    esf.assign(std::size_t(bins), 0.0);
    if (where.empty())
        return 1;
    std::size_t k = 0; // where[k] <= centre < where[k + 1], as far as there are points
    for (int i = 0; i < bins; ++i) {
        const double centre = (i - centreBin + 0.5) * binWidth;
        while (k + 1 < where.size() && where[k + 1] <= centre)
            ++k;
        if (centre <= where[k] || k + 1 == where.size()) {
            esf[std::size_t(i)] = value[k]; // beyond the outermost points: flat
            continue;
        }
        const double t = (centre - where[k]) / (where[k + 1] - where[k]);
        esf[std::size_t(i)] = value[k] + t * (value[k + 1] - value[k]);
    }
    if (profile) { // the bins read at their centres, those that hold pixels
        profile->place.clear();
        profile->value.clear();
        profile->samples.clear();
        for (int i = 0; i < bins; ++i) {
            if (count[std::size_t(i)] == 0)
                continue;
            profile->place.push_back((i - centreBin + 0.5) * binWidth);
            profile->value.push_back(esf[std::size_t(i)]);
            profile->samples.push_back(count[std::size_t(i)]);
        }
    }
    return near ? double(emptyNear) / near : 1;
}

// Distance between the 10 % and 90 % points of the edge's rise, pixels across the edge: outward
// from the edge's centre to the first bin beyond each level.
double riseWidth(const std::vector<double> &esf, int centreBin, double dark, double light)
{
    const auto level = [&](int i) { return (esf[std::size_t(i)] - dark) / (light - dark); };
    const int n = int(esf.size());
    int low = std::clamp(centreBin, 0, n - 1), high = low;
    while (low > 0 && level(low) > 0.1)
        --low;
    while (high < n - 1 && level(high) < 0.9)
        ++high;
    return (high - low) * binWidth;
}

// How far from the peak the line spread function holds more than noise: the flat-top window
// must not cut a sharpened edge's negative lobes or other real tails. Bins. The noise is the
// pixels' own through the bins' means, the difference and a five-bin smoothing:
// (e[i+3] + e[i+2] - e[i-2] - e[i-3]) / 10 of bins each holding samplesPerBin pixels.
double lsfExtent(const std::vector<double> &lsf, int peak, double pixelNoise, double samplesPerBin)
{
    const int n = int(lsf.size());
    std::vector<double> smooth(std::size_t(n), 0.0);
    for (int i = 2; i + 2 < n; ++i)
        smooth[std::size_t(i)] =
            (lsf[std::size_t(i - 2)] + lsf[std::size_t(i - 1)] + lsf[std::size_t(i)] +
             lsf[std::size_t(i + 1)] + lsf[std::size_t(i + 2)]) /
            5;
    const double noise = 0.2 * pixelNoise / std::sqrt(std::max(1.0, samplesPerBin));
    const double threshold = std::max(0.005 * smooth[std::size_t(peak)], 3 * noise);
    // Outward until a whole pixel stays below it.
    const int quiet = int(1 / binWidth);
    double extent = 0;
    for (int direction : {-1, 1}) {
        int run = 0, last = peak;
        for (int i = peak; i >= 0 && i < n && run < quiet; i += direction) {
            if (std::abs(smooth[std::size_t(i)]) < threshold) {
                ++run;
            } else {
                run = 0;
                last = i;
            }
        }
        extent = std::max(extent, double(std::abs(last - peak)));
    }
    return extent;
}

} // namespace

EdgeReading SlantedEdge::measure(const GreyView &picture, const Region &region)
{
    return measure(picture, region, Window::FlatTop);
}

EdgeReading SlantedEdge::measure(const GreyView &picture, const Region &region, Window window)
{
    Options options;
    options.window = window;
    return measure(picture, region, options);
}

EdgeReading SlantedEdge::measure(const GreyView &picture, const Region &region,
                                 const Options &options)
{
    const Window window = options.window;
    const float *toLinear = options.toLinear;
    EdgeReading reading;
    // Compared without sums that could overflow on a wild region.
    if (!picture.data || region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x > picture.width - region.width || region.y > picture.height - region.height ||
        picture.stride < picture.width) {
        reading.failure = "region not inside the picture";
        return reading;
    }
    if (std::min(region.width, region.height) < 16) {
        reading.failure = "region too small (under 16 pixels)";
        return reading;
    }
    const auto pixel = [&](int x, int y) {
        return picture.data[std::size_t(region.y + y) * std::size_t(picture.stride) +
                            std::size_t(region.x + x)];
    };

    // A near-vertical edge changes the grey level along the rows more than down the columns.
    long across = 0, down = 0;
    for (int y = 0; y + 1 < region.height; ++y)
        for (int x = 0; x + 1 < region.width; ++x) {
            across += std::abs(pixel(x + 1, y) - pixel(x, y));
            down += std::abs(pixel(x, y + 1) - pixel(x, y));
        }
    reading.vertical = across >= down;
    Patch p;
    p.rows = reading.vertical ? region.height : region.width;
    p.cols = reading.vertical ? region.width : region.height;
    p.px.resize(std::size_t(p.rows) * std::size_t(p.cols));
    std::array<int, 256> histogram{};
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.cols; ++c) {
            const unsigned char v = reading.vertical ? pixel(c, r) : pixel(r, c);
            p.px[std::size_t(r) * std::size_t(p.cols) + std::size_t(c)] =
                toLinear ? toLinear[v] : v;
            ++histogram[v];
        }

    // Contrast between the two sides against the region's whole range: a flat region has
    // neither, a bar (two edges) has a range but equal sides.
    const int sideCols = std::max(2, p.cols / 10);
    double left = 0, right = 0;
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < sideCols; ++c) {
            left += p.at(r, c);
            right += p.at(r, p.cols - 1 - c);
        }
    left /= double(sideCols) * p.rows;
    right /= double(sideCols) * p.rows;
    const auto percentile = [&](double share) {
        const long target = long(share * double(p.rows) * p.cols);
        long seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += histogram[std::size_t(v)];
            if (seen > target)
                return toLinear ? double(toLinear[v]) : double(v);
        }
        return toLinear ? double(toLinear[255]) : 255.0;
    };
    const double range = percentile(0.98) - percentile(0.02);
    // Noise from differences along the edge, where the edge itself hardly changes the level.
    std::vector<float> steps;
    steps.reserve(std::size_t(p.rows) * std::size_t(p.cols));
    for (int r = 0; r + 1 < p.rows; ++r)
        for (int c = 0; c < p.cols; ++c)
            steps.push_back(std::abs(p.at(r + 1, c) - p.at(r, c)));
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double noise = steps[steps.size() / 2] / 0.6745 / std::sqrt(2.0);
    const double contrast = right - left;
    reading.contrast = std::abs(contrast);
    if (range < minContrast || (std::abs(contrast) < minContrast && range < 6 * noise)) {
        reading.failure = "too little contrast";
        return reading;
    }
    if (std::abs(contrast) < 0.5 * range) {
        reading.failure = "more than one edge in the region";
        return reading;
    }
    if (std::abs(contrast) < std::max(minContrast, 6 * noise)) {
        reading.failure = "too little contrast";
        return reading;
    }

    // The line: one window across each row, then windows centred on the line found.
    Line line = fitLine(p, contrast, nullptr, 0);
    if (line.rows >= p.rows / 2)
        line = fitLine(p, contrast, &line, p.cols / 4.0);
    if (line.rows < p.rows / 2 || line.rms > 1.0) {
        reading.failure = "no consistent straight edge";
        return reading;
    }
    std::vector<double> esf;
    int centreBin = 0;
    spread(p, line, esf, centreBin);
    const double width = riseWidth(esf, centreBin, left, right);
    // A blur wider than the region leaves no flat side to fit a line by: said as soon as seen
    // (of an edge near an axis; one too far from the axes is refused for that below).
    if (std::atan(std::abs(line.b)) * 180 / pi <= maxAngle) {
        const double clear = 1.15 * width;
        const double top = line.a, bottom = line.a + line.b * (p.rows - 1);
        if (std::min(top, bottom) < clear || std::max(top, bottom) > p.cols - 1 - clear) {
            reading.failure = "blur too wide for the region";
            return reading;
        }
    }
    const Line refined = fitLine(p, contrast, &line, std::max(6.0, 2.5 * width));
    if (refined.rows >= p.rows / 2)
        line = refined;
    if (line.rows < p.rows / 2 || line.rms > 0.5) {
        reading.failure = "no consistent straight edge";
        return reading;
    }

    reading.angle = std::atan(std::abs(line.b)) * 180 / pi;
    if (reading.angle > maxAngle) {
        reading.failure = "edge more than 20 degrees from the picture's axes";
        return reading;
    }
    if (reading.angle < minAngle || std::abs(line.b) * (p.rows - 1) < 1) {
        reading.failure = "edge too near a picture axis (under 1 degree or 1 pixel of slant)";
        return reading;
    }
    const double margin = std::max(6.0, 0.1 * p.cols);
    const double top = line.a, bottom = line.a + line.b * (p.rows - 1);
    if (std::min(top, bottom) < margin || std::max(top, bottom) > p.cols - 1 - margin) {
        reading.failure = "edge too close to the region's border";
        return reading;
    }

    EdgeProfile profile;
    if (spread(p, line, esf, centreBin, options.profile ? &profile : nullptr) > 1.0 / 3) {
        reading.failure = "edge crosses too few pixel phases";
        return reading;
    }
    reading.rise = riseWidth(esf, centreBin, left, right);
    if (options.profile) {
        profile.valid = true;
        profile.noise = noise;
        profile.first = left;
        profile.last = right;
        profile.rise = reading.rise;
        *options.profile = std::move(profile);
    }
    // Both sides flat well beyond the rise: tails cut off by the region's border read sharp.
    const double clear = 1.15 * reading.rise;
    if (std::min(top, bottom) < clear || std::max(top, bottom) > p.cols - 1 - clear) {
        reading.failure = "blur too wide for the region";
        return reading;
    }

    // The line spread function, centred differences, with the edge's polarity taken out.
    const int n = int(esf.size());
    const double sign = contrast > 0 ? 1 : -1;
    std::vector<double> lsf(std::size_t(n), 0.0);
    for (int i = 1; i + 1 < n; ++i)
        lsf[std::size_t(i)] = sign * (esf[std::size_t(i + 1)] - esf[std::size_t(i - 1)]) / 2;
    // Its peak, from a lightly smoothed copy, and near the line found: on a wide blur the peak is
    // low and noise far out on the flat sides can stand higher.
    const double rise = riseWidth(esf, centreBin, left, right) / binWidth; // bins
    const int reach = int(std::max(2 / binWidth, rise));
    int peak = centreBin;
    double best = -1e300;
    for (int i = std::max(2, centreBin - reach); i + 2 < n && i <= centreBin + reach; ++i) {
        const double s =
            lsf[std::size_t(i - 1)] + 2 * lsf[std::size_t(i)] + lsf[std::size_t(i + 1)];
        if (s > best) {
            best = s;
            peak = i;
        }
    }
    // The window: ISO's Hamming across the whole profile, or flat over the edge's core and falling
    // off with a raised cosine, both centred on the peak.
    double halfWindow = n / 2.0, flat = 0;
    if (window == Window::FlatTop) {
        const double perBin = double(p.rows) * p.cols / n;
        const double core = std::max(1.2 * rise, lsfExtent(lsf, peak, noise, perBin));
        halfWindow = std::min(halfWindow, std::max(flatTopMinHalf / binWidth, core + 1.8 * rise));
        flat = std::min(core, halfWindow - 1);
    }
    for (int i = 0; i < n; ++i) {
        const double o = std::abs(i - peak);
        double w = 0;
        if (window == Window::Hamming)
            w = hamming(o, halfWindow);
        else if (o <= flat)
            w = 1;
        else if (o < halfWindow)
            w = 0.5 + 0.5 * std::cos(pi * (o - flat) / (halfWindow - flat));
        lsf[std::size_t(i)] *= w;
    }

    // The transform at frequencies finer than the bins' own spacing, until both crossings are
    // found; positions relative to the peak keep the phases small.
    double dc = 0;
    for (double v : lsf)
        dc += v;
    if (dc <= 0) {
        reading.failure = "no consistent straight edge";
        return reading;
    }
    double previousF = 0, previousM = 1, peakM = 1;
    bool have50 = false, have50p = false;
    for (double f = frequencyStep; f <= maxFrequency + 1e-9 && !(have50 && have50p);
         f += frequencyStep) {
        const double step = -2 * pi * f * binWidth;
        const double cr = std::cos(step), ci = std::sin(step);
        double zr = std::cos(-step * peak), zi = std::sin(-step * peak); // exp(-2 pi i f x_0)
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            re += lsf[std::size_t(i)] * zr;
            im += lsf[std::size_t(i)] * zi;
            const double nr = zr * cr - zi * ci;
            zi = zr * ci + zi * cr;
            zr = nr;
        }
        // The centred difference over two bins answers sin(2 pi f d) / (2 pi f d) of a true
        // derivative.
        const double arg = 2 * pi * f * binWidth;
        // Binning averages each bin's samples over its width: a box of one bin.
        const double box = std::sin(arg / 2) / (arg / 2);
        const double m = std::sqrt(re * re + im * im) / dc / (std::sin(arg) / arg) / box;
        if (!have50 && m < 0.5) {
            reading.mtf50 = previousF + (previousM - 0.5) / (previousM - m) * (f - previousF);
            have50 = true;
        }
        if (!have50p && m < 0.5 * peakM) {
            const double level = 0.5 * peakM;
            reading.mtf50p = previousF + (previousM - level) / (previousM - m) * (f - previousF);
            have50p = true;
        }
        if (!have50p)
            peakM = std::max(peakM, m);
        previousF = f;
        previousM = m;
    }
    if (!have50 || !have50p) {
        reading.failure = "MTF stays above 0.5 up to 1 cycle per pixel";
        return reading;
    }
    reading.valid = true;
    return reading;
}

} // namespace focus
