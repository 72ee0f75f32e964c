/*
 * Computes a picture of one blurred edge and the MTF50 to expect of it. For each pixel draw()
 * takes the signed distance to the edge, has step() turn it into a share of the way from one
 * side's grey to the other's, then applies the tone curve, video range, noise and rounding in that
 * order. No state is kept between calls, and sigma must be above 0 throughout.
 */
#include "syntheticedge.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace focus {

namespace {

constexpr double pi = 3.14159265358979323846;

double phi(double u)
{
    return 0.5 * std::erfc(-u / std::sqrt(2.0));
}
double density(double u)
{
    return std::exp(-u * u / 2) / std::sqrt(2 * pi);
}
// First and second antiderivatives of phi.
double phi1(double u)
{
    return u * phi(u) + density(u);
}
double phi2(double u)
{
    return ((u * u + 1) * phi(u) + u * density(u)) / 2;
}

// The blurred step's value at signed distance s, meaned over the pixel's square if widths are
// given: the square seen along the normal is two boxes, a and b wide, one after the other.
double step(double s, double sigma, double a, double b)
{
    if (s > 0)
        return 1 - step(-s, sigma, a, b); // keeps the differences below between small numbers
    if (a <= 0)
        return phi(s / sigma);
    // With the square nearly in line with the edge b is close to 0, and the four-term form below
    // would divide a tiny difference by a tiny a * b. One box needs only phi1: at s = 0 and a = 1
    // its two terms differ by 0.5 / sigma, which gives 0.5.
    if (b < 1e-4)
        return sigma * (phi1((s + a / 2) / sigma) - phi1((s - a / 2) / sigma)) / a;
    const auto h = [&](double x) { return phi2(x / sigma); };
    return sigma * sigma *
           (h(s + (a + b) / 2) - h(s + (a - b) / 2) - h(s - (a - b) / 2) + h(s - (a + b) / 2)) /
           (a * b);
}

double sinc(double x)
{
    return x == 0 ? 1 : std::sin(pi * x) / (pi * x);
}

} // namespace

void SyntheticEdge::draw(unsigned char *data, int stride, const Region &region,
                         const EdgeScene &scene, std::uint32_t seed)
{
    const double t = scene.angle * pi / 180;
    const double cosine = std::cos(t), sine = std::sin(t);
    // The widths of a unit square along the edge's normal; 0 makes step() sample a point.
    const double a = scene.pixelArea ? std::abs(cosine) : 0;
    const double b = scene.pixelArea ? std::abs(sine) : 0;
    const double from = scene.darkFirst ? scene.dark : scene.light;
    const double to = scene.darkFirst ? scene.light : scene.dark;
    std::mt19937 random(seed);
    // The added half keeps the result strictly between 0 and 1, so the logarithm below stays
    // finite.
    const auto uniform = [&] { return (double(random()) + 0.5) / 4294967296.0; };
    for (int y = region.y; y < region.y + region.height; ++y)
        for (int x = region.x; x < region.x + region.width; ++x) {
            const double dx = x - scene.centreX, dy = y - scene.centreY;
            const double s = scene.vertical ? dx * cosine - dy * sine : dy * cosine - dx * sine;
            double v = from + (to - from) * step(s, scene.sigma, a, b);
            const double l = std::clamp(v / 255, 0.0, 1.0);
            if (scene.bt709)
                v = 255 * (l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099);
            else if (scene.gamma > 0 && scene.gamma != 1)
                v = 255 * std::pow(l, 1 / scene.gamma);
            // Noise is added after this, so it can carry a level outside 16..235.
            if (scene.videoRange)
                v = 16 + v * 219 / 255;
            if (scene.noise > 0) // Box-Muller: the same numbers from every standard library
                v += scene.noise * std::sqrt(-2 * std::log(uniform())) *
                     std::cos(2 * pi * uniform());
            // x and y count from the picture's origin, not the region's, so the region must lie
            // inside the picture.
            data[std::size_t(y) * std::size_t(stride) + std::size_t(x)] =
                static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
        }
}

double SyntheticEdge::gaussianMtf50(double sigma)
{
    return std::sqrt(std::log(2.0) / 2) / (pi * sigma);
}

double SyntheticEdge::pixelAreaMtf50(double sigma, double angleDegrees)
{
    const double t = angleDegrees * pi / 180;
    const auto mtf = [&](double f) {
        return std::exp(-2 * pi * pi * sigma * sigma * f * f) * sinc(f * std::cos(t)) *
               sinc(f * std::sin(t));
    };
    // mtf is 1 at lo and at most 0.5 at hi, so halving the interval closes in on the crossing.
    double lo = 0, hi = gaussianMtf50(sigma); // the aperture only lowers it
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (mtf(mid) > 0.5 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

} // namespace focus
