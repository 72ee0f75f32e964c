/*
 * Makes pictures of sheets under a chosen blur, lighting, tone curve and noise, and works out the
 * sharpness a measurement of them ought to find. Rendering goes from ink and paper coverage to
 * reflectance, then blur, light, encoding and noise, in that order. The picture and its true MTF50
 * both take their blur from kernelOf, so the two agree only as long as that stays their common
 * source. Other helpers place a sheet in the picture, draw a wall of finder-like marks and undo
 * the tone curve.
 */
#include "syntheticview.h"

#include "sheetpainter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int Supersample = 2; // QPainter's coverage is an area mean already; two steadies it

// The blur as a kernel on the picture's pixels: odd sides, weights summing to 1.
struct Kernel
{
    int radius = 0;
    std::vector<double> weights; // (2 radius + 1)^2, row by row; for a Gaussian only the middle row
    bool separable = false;
    // dx and dy must lie within the radius. A separable kernel stores one row that sums to 1, and
    // the product of two of its entries is the full weight, so callers can treat both kinds alike.
    double at(int dx, int dy) const
    {
        const int n = 2 * radius + 1;
        if (separable)
            return weights[std::size_t(dx + radius)] * weights[std::size_t(dy + radius)];
        return weights[std::size_t(dy + radius) * std::size_t(n) + std::size_t(dx + radius)];
    }
};

// blurSize is the sigma for a Gaussian and the radius for a disc, both in picture pixels. Either
// way the weights are divided by their total, so an evenly grey area keeps its level.
Kernel kernelOf(const SyntheticView::Scene &scene)
{
    Kernel k;
    if (scene.blur == SyntheticView::Blur::Gaussian) {
        // The floor avoids a division by zero; at 0.001 the neighbours' weights vanish and the
        // picture stays unblurred.
        const double sigma = std::max(1e-3, scene.blurSize);
        k.separable = true;
        k.radius = std::max(1, int(std::ceil(4.5 * sigma)));
        double total = 0;
        for (int i = -k.radius; i <= k.radius; ++i) {
            k.weights.push_back(std::exp(-0.5 * i * i / (sigma * sigma)));
            total += k.weights.back();
        }
        for (double &w : k.weights)
            w /= total;
        return k;
    }
    // A disc: each weight the share of its pixel's square inside the disc.
    const double r = std::max(0.05, scene.blurSize);
    // A pixel's square begins half a pixel before its centre, so the disc touches only offsets
    // below r + 0.5. For r = 1.6 that is offset 2; the radius becomes 3 and its outermost weights
    // are zero.
    k.radius = int(std::ceil(r + 0.5));
    const int n = 2 * k.radius + 1, sub = 16;
    k.weights.assign(std::size_t(n) * std::size_t(n), 0.0);
    double total = 0;
    for (int dy = -k.radius; dy <= k.radius; ++dy)
        for (int dx = -k.radius; dx <= k.radius; ++dx) {
            int inside = 0;
            for (int sy = 0; sy < sub; ++sy)
                for (int sx = 0; sx < sub; ++sx) {
                    // Sample points are the centres of a 16 x 16 grid in the pixel. The four
                    // nearest the middle lie 0.044 away, within the smallest radius of 0.05, so
                    // the total is never zero.
                    const double x = dx - 0.5 + (sx + 0.5) / sub, y = dy - 0.5 + (sy + 0.5) / sub;
                    inside += x * x + y * y <= r * r;
                }
            const double w = double(inside) / (sub * sub);
            k.weights[std::size_t(dy + k.radius) * std::size_t(n) + std::size_t(dx + k.radius)] = w;
            total += w;
        }
    for (double &w : k.weights)
        w /= total;
    return k;
}

// Pixels beyond the border take the value of the nearest one inside. Input and output are
// separate, and nothing is rounded to whole grey levels here.
std::vector<float> blurred(const std::vector<float> &in, int w, int h, const Kernel &k)
{
    std::vector<float> out(in.size(), 0.f);
    const auto clampX = [&](int x) { return std::clamp(x, 0, w - 1); };
    const auto clampY = [&](int y) { return std::clamp(y, 0, h - 1); };
    if (k.separable) {
        std::vector<float> rows(in.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double v = 0;
                for (int i = -k.radius; i <= k.radius; ++i)
                    v += k.weights[std::size_t(i + k.radius)] *
                         in[std::size_t(y) * std::size_t(w) + std::size_t(clampX(x + i))];
                rows[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(v);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double v = 0;
                for (int i = -k.radius; i <= k.radius; ++i)
                    v += k.weights[std::size_t(i + k.radius)] *
                         rows[std::size_t(clampY(y + i)) * std::size_t(w) + std::size_t(x)];
                out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(v);
            }
        return out;
    }
    // A disc does not split into rows and columns, so every weight is applied to the whole picture
    // in turn. This costs far more than the separable way as the radius grows.
    for (int dy = -k.radius; dy <= k.radius; ++dy)
        for (int dx = -k.radius; dx <= k.radius; ++dx) {
            const float weight = float(k.at(dx, dy));
            if (weight <= 0)
                continue;
            for (int y = 0; y < h; ++y) {
                const float *src = &in[std::size_t(clampY(y + dy)) * std::size_t(w)];
                float *dst = &out[std::size_t(y) * std::size_t(w)];
                for (int x = 0; x < w; ++x)
                    dst[x] += weight * src[clampX(x + dx)];
            }
        }
    return out;
}

// Coverage in 0..1 per picture pixel: the mean of the supersampled drawing.
std::vector<float> reduced(const QImage &big, QSize size)
{
    std::vector<float> out(std::size_t(size.width()) * std::size_t(size.height()));
    // Four fully white samples sum to 1020, which this scales to 1.
    const float scale = 1.f / (255.f * Supersample * Supersample);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            int sum = 0;
            for (int j = 0; j < Supersample; ++j) {
                const uchar *row = big.constScanLine(y * Supersample + j);
                for (int i = 0; i < Supersample; ++i)
                    sum += row[x * Supersample + i];
            }
            out[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)] = float(sum) * scale;
        }
    return out;
}

double sinc(double x)
{
    return std::abs(x) < 1e-12 ? 1 : std::sin(pi * x) / (pi * x);
}

} // namespace

// Without tilt, height is the page's height as a share of the picture's: 0.9 in a picture 1080
// high makes a 297 mm page 972 pixels tall, about 3.27 pixels per millimetre. The shift is in
// picture pixels from the picture's middle.
QTransform SyntheticView::view(const SheetLayout &layout, QSize size, double height, double degrees,
                               QPointF shift, double tiltX, double tiltY)
{
    const double scale = height * size.height() / layout.pageMm().height();
    QTransform similar;
    // Calls apply to a point in reverse order: the layout's centre moves to the origin, is scaled
    // and turned there, and only then placed in the picture.
    similar.translate(size.width() / 2.0 + shift.x(), size.height() / 2.0 + shift.y());
    similar.rotate(degrees);
    similar.scale(scale, scale);
    similar.translate(-layout.centreMm().x(), -layout.centreMm().y());
    const QRectF page(QPointF(0, 0), layout.pageMm());
    QPolygonF corners = similar.map(QPolygonF(page));
    // A polygon made from a rectangle repeats its first corner at the end, while quadToQuad
    // accepts exactly four points.
    corners.removeLast();
    const QPointF c = similar.map(layout.centreMm());
    for (QPointF &p : corners) {
        const QPointF d = p - c;
        // Sides are judged in the picture, after the turn. A tiltX of 0.1 stretches corners right
        // of the centre to 1.1 of their vertical distance and shrinks the left ones to 0.9; tiltY
        // does the same to horizontal distances, below against above.
        p = c + QPointF(d.x() * (1 + tiltY * (d.y() > 0 ? 1 : -1)),
                        d.y() * (1 + tiltX * (d.x() > 0 ? 1 : -1)));
    }
    QPolygonF quad(page);
    quad.removeLast();
    QTransform t;
    // If no perspective fits the moved corners, the untilted view is returned.
    if (!QTransform::quadToQuad(quad, corners, t))
        return similar;
    return t;
}

QImage SyntheticView::markLikeWall(QSize size, double module, double gapModules, bool turned)
{
    QImage grey(size, QImage::Format_Grayscale8);
    grey.fill(210);
    QPainter p(&grey);
    p.setRenderHint(QPainter::Antialiasing);
    const double pitch = (7 + gapModules) * module;
    int n = 0;
    // Only marks that fit whole are drawn. With a module of 4 and a gap of 3 modules the pitch is
    // 40, so a picture 100 wide gets marks at 4 and 44; one at 84 would end at 112.
    for (double y = module; y + 7 * module < size.height(); y += pitch)
        for (double x = module; x + 7 * module < size.width(); x += pitch, ++n) {
            p.save();
            p.translate(x + 3.5 * module, y + 3.5 * module);
            // The turn steps from -5 to 5 degrees and starts again after eleven marks.
            if (turned)
                p.rotate(n % 11 - 5);
            // Squares of 7, 5 and 3 modules painted over each other, which leaves a dark ring, a
            // light ring and a dark core.
            for (const auto &[inset, colour] : {std::pair{0.0, 25}, {1.0, 210}, {2.0, 25}})
                p.fillRect(QRectF((inset - 3.5) * module, (inset - 3.5) * module,
                                  (7 - 2 * inset) * module, (7 - 2 * inset) * module),
                           QColor(colour, colour, colour));
            p.restore();
        }
    return grey;
}

// Light outside 0 to 1 is clipped first, so overexposed areas go flat and decode cannot bring them
// back.
double SyntheticView::encode(const Scene &scene, double linear)
{
    const double l = std::clamp(linear, 0.0, 1.0);
    switch (scene.curve) {
    case Curve::Linear:
        return l;
    case Curve::Power:
        return std::pow(l, 1 / scene.gamma);
    case Curve::Bt709:
        return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099;
    }
    return l;
}

double SyntheticView::decode(const Scene &scene, double code)
{
    const double v = std::clamp(code, 0.0, 1.0);
    switch (scene.curve) {
    case Curve::Linear:
        return v;
    case Curve::Power:
        return std::pow(v, scene.gamma);
    case Curve::Bt709:
        // The inverse switches at 0.081 because encode's straight part ends there: 4.5 * 0.018.
        return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
    }
    return v;
}

QImage SyntheticView::render(const Scene &scene)
{
    return render(scene, 1).first();
}

QVector<QImage> SyntheticView::render(const Scene &scene, int pictures)
{
    const QSize big = scene.size * Supersample;
    // The painted sheet alone cannot tell ink from the black around the page, so a second layer
    // records where the page is. Both are read as coverage, not as grey levels.
    QImage paperLayer(big, QImage::Format_Grayscale8), pageLayer(big, QImage::Format_Grayscale8);
    paperLayer.fill(0);
    pageLayer.fill(0);
    {
        QPainter paper(&paperLayer), page(&pageLayer);
        page.setRenderHint(QPainter::Antialiasing);
        for (QPainter *p : {&paper, &page})
            p->scale(Supersample, Supersample);
        for (const Sheet &s : scene.sheets) {
            paper.save();
            paper.setTransform(s.sheetToImage, true);
            SheetPainter::paint(paper, s.layout, QRectF(QPointF(0, 0), s.layout.pageMm()));
            paper.restore();
            page.save();
            page.setTransform(s.sheetToImage, true);
            QPainterPath outline;
            outline.addRect(QRectF(QPointF(0, 0), s.layout.pageMm()));
            page.fillPath(outline, Qt::white);
            page.restore();
        }
    }
    const int w = scene.size.width(), h = scene.size.height();
    const std::vector<float> white = reduced(paperLayer, scene.size);
    const std::vector<float> onPage = reduced(pageLayer, scene.size);
    std::vector<float> reflectance(white.size());
    for (std::size_t i = 0; i < white.size(); ++i) {
        // Page minus white is the ink's share: a pixel wholly on the page with white 0.25 is 0.75
        // ink. The floor at zero absorbs small differences between the layers along the page's
        // outline.
        const double inked = std::max(0.f, onPage[i] - white[i]);
        reflectance[i] =
            float(scene.wall * (1 - onPage[i]) + scene.ink * inked + scene.paper * white[i]);
    }
    // The blur mixes light, so it must come before the tone curve; blurring encoded values would
    // no longer match truthMtf50.
    const std::vector<float> light = blurred(reflectance, w, h, kernelOf(scene));

    // The camera's encoding of each pixel's light, once for all the pictures.
    std::vector<float> code(light.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Lighting changes linearly across the picture: a lightRight of 0.2 gives 0.8 at the
            // left edge, 1 in the middle and nearly 1.2 at the right.
            const double lit = scene.light * (1 + scene.lightRight * (2.0 * x / w - 1) +
                                              scene.lightDown * (2.0 * y / h - 1));
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const double c = encode(scene, light[i] * lit);
            // Video range spans 16 to 235. The value stays a float so that noise is added before
            // the only rounding.
            code[i] = float(scene.videoRange ? 16 + 219 * c : 255 * c);
        }
    QVector<QImage> frames;
    for (int k = 0; k < std::max(1, pictures); ++k) {
        QImage out(scene.size, QImage::Format_Grayscale8);
        // Each picture has its own seed, so the noise differs between pictures yet repeats from
        // run to run.
        std::mt19937 random(scene.seed + std::uint32_t(k));
        // The added half keeps the result strictly between 0 and 1, so the logarithm below never
        // sees zero.
        const auto uniform = [&] { return (double(random()) + 0.5) / 4294967296.0; };
        for (int y = 0; y < h; ++y) {
            uchar *row = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                double v = code[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                if (scene.noise > 0) // Box-Muller: the same numbers from every standard library
                    v += scene.noise * std::sqrt(-2 * std::log(uniform())) *
                         std::cos(2 * pi * uniform());
                row[x] = uchar(std::clamp(std::lround(v), 0L, 255L));
            }
        }
        frames.append(out);
    }
    return frames;
}

// The frequency, in cycles per picture pixel along the given direction, at which contrast falls to
// half. With practically no blur and a direction along an axis, the pixel's own width alone gives
// about 0.603.
double SyntheticView::truthMtf50(const Scene &scene, double normalDegrees)
{
    const Kernel k = kernelOf(scene);
    const double c = std::cos(normalDegrees * pi / 180), s = std::sin(normalDegrees * pi / 180);
    const auto mtf = [&](double f) {
        double re = 0;
        for (int dy = -k.radius; dy <= k.radius; ++dy)
            for (int dx = -k.radius; dx <= k.radius; ++dx)
                re += k.at(dx, dy) * std::cos(2 * pi * f * (dx * c + dy * s)); // symmetric kernel
        // The kernel's response times that of the square pixel, which stands for the averaging
        // done in reduced.
        return std::abs(re) * sinc(f * c) * sinc(f * s);
    };
    double lo = 0, hi = 0;
    // Scanning upwards finds the first crossing. A disc's response can rise again after reaching
    // zero, so bisecting the whole range could settle on a later one.
    for (double f = 0.0005; f < 1; f += 0.0005) {
        if (mtf(f) < 0.5) {
            hi = f;
            break;
        }
        lo = f;
    }
    if (hi == 0)
        return 1;
    // Contrast is at least half at lo and below it at hi; halving keeps that bracket.
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (mtf(mid) > 0.5 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The median over the sheet's edge regions, since perspective turns each edge differently; for an
// even count it is the upper of the middle two, and without regions 0.
double SyntheticView::truthMtf50(const Scene &scene, const Sheet &sheet)
{
    std::vector<double> truths;
    const QVector<QRectF> regions = sheet.layout.edgeRegionsMm();
    for (int i = 0; i < regions.size(); ++i) {
        const QPointF c = regions[i].center(), n = sheet.layout.edgeNormal(i);
        const QLineF normal(sheet.sheetToImage.map(c), sheet.sheetToImage.map(c + n));
        // QLineF counts angles counter-clockwise as seen on screen, while picture y grows
        // downwards, hence the minus: a normal pointing down has angle 270, and the sine of -270
        // degrees is 1.
        truths.push_back(truthMtf50(scene, -normal.angle()));
    }
    std::sort(truths.begin(), truths.end());
    return truths.empty() ? 0 : truths[truths.size() / 2];
}
