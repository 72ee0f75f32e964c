#include "squarefinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

struct Blob
{
    long area = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool border = false;
};

// The dark pixels' 4-connected blobs of one level.
std::vector<Blob> blobsOf(const PicturePyramid::Level &level)
{
    const int w = level.width, h = level.height;
    std::vector<int> label(std::size_t(w) * std::size_t(h), -1);
    std::vector<Blob> blobs;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!level.dark[std::size_t(start)] || label[std::size_t(start)] >= 0)
            continue;
        Blob b;
        const int id = int(blobs.size());
        label[std::size_t(start)] = id;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            ++b.area;
            b.sx += x;
            b.sy += y;
            b.sxx += double(x) * x;
            b.syy += double(y) * y;
            b.sxy += double(x) * y;
            b.x0 = std::min(b.x0, x);
            b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y);
            b.y1 = std::max(b.y1, y);
            b.border = b.border || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const int next[4] = {x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1, y > 0 ? i - w : -1,
                                 y + 1 < h ? i + w : -1};
            for (const int j : next)
                if (j >= 0 && level.dark[std::size_t(j)] && label[std::size_t(j)] < 0) {
                    label[std::size_t(j)] = id;
                    stack.push_back(j);
                }
        }
        blobs.push_back(b);
    }
    return blobs;
}

// The turn of a square's sides, modulo 90 degrees, from the level's gradients about it: the
// gradients' directions, four times over, averaged weighted by their strength.
double turnOf(const PicturePyramid::Level &level, const Blob &b)
{
    double c = 0, s = 0;
    const int pad = 2 + (b.x1 - b.x0) / 8;
    for (int y = std::max(1, b.y0 - pad); y <= std::min(level.height - 2, b.y1 + pad); ++y)
        for (int x = std::max(1, b.x0 - pad); x <= std::min(level.width - 2, b.x1 + pad); ++x) {
            const double gx = double(level.at(x + 1, y)) - level.at(x - 1, y);
            const double gy = double(level.at(x, y + 1)) - level.at(x, y - 1);
            const double r2 = gx * gx + gy * gy;
            if (r2 <= 0)
                continue;
            const double d = gx * gx - gy * gy, e = 2 * gx * gy;
            c += (d * d - e * e) / r2;
            s += 2 * d * e / r2;
        }
    return std::atan2(s, c) / 4 * 180 / pi;
}

} // namespace

QVector<SquareFinder::Square> SquareFinder::find(const PicturePyramid &pyramid)
{
    QVector<Square> squares;
    const std::vector<PicturePyramid::Level> &levels = pyramid.levels();
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const PicturePyramid::Level &level = levels[l];
        // The full picture only where it is small: a square big enough to measure shows on the
        // next level as well.
        if (l == 0 && std::size_t(level.width) * std::size_t(level.height) > 640 * 480)
            continue;
        std::vector<Blob> blobs = blobsOf(level);
        std::vector<std::pair<long, std::size_t>> bySize;
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            const Blob &b = blobs[i];
            if (b.border || b.area < 40)
                continue;
            const double bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
            // A square turned by up to 25 degrees fills 0.6 of its bounding box and more; a
            // blurred one has its corners rounded, which fills it a little less or more.
            const double fill = b.area / (bw * bh);
            if (fill < 0.55 || bw > 1.45 * bh || bh > 1.45 * bw)
                continue;
            // Solid and round-cornered at most: a square's second moment is a sixth of its
            // area squared (a disc's a little less), a ring's or a bar's far more.
            const double n = double(b.area), mx = b.sx / n, my = b.sy / n;
            const double vxx = b.sxx / n - mx * mx, vyy = b.syy / n - my * my,
                         vxy = b.sxy / n - mx * my;
            const double moment = (vxx + vyy) / n;
            const double spread = std::sqrt((vxx - vyy) * (vxx - vyy) + 4 * vxy * vxy);
            if (moment < 0.145 || moment > 0.19 || spread > 0.2 * (vxx + vyy))
                continue;
            bySize.push_back({b.area, i});
        }
        std::sort(bySize.begin(), bySize.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        if (bySize.size() > std::size_t(MaxPerLevel))
            bySize.resize(std::size_t(MaxPerLevel));
        for (const auto &[area, i] : bySize) {
            const Blob &b = blobs[i];
            Square s;
            // Pixel centres of the level lie at (i + 0.5) of its pixels in the picture's.
            s.centre =
                QPointF((b.sx / b.area + 0.5) * level.scale, (b.sy / b.area + 0.5) * level.scale);
            s.side = std::sqrt(double(area)) * level.scale;
            s.degrees = turnOf(level, b);
            s.level = int(l);
            squares.append(s);
        }
    }
    return squares;
}
