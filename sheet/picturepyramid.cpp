/*
 * Turns a picture into a stack of ever smaller grey levels, each with its own dark/light map. The
 * constructor brings the picture to 8-bit grey, copies it into the first level, then alternates
 * binarise, which needs only the level's grey, with halve, which makes the next level from that
 * same grey. The dark map is thus cut afresh at each resolution and never scaled down.
 */
#include "picturepyramid.h"

#include <algorithm>
#include <cstring>

namespace {

using Level = PicturePyramid::Level;

// Averages 2x2 blocks. An odd last column or row is dropped, which keeps the reads at 2 * x + 1
// and in row b inside the source. The result's dark stays empty until binarise fills it.
Level halve(const Level &src)
{
    Level out;
    out.width = src.width / 2;
    out.height = src.height / 2;
    out.scale = src.scale * 2;
    out.grey.resize(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        const unsigned char *a = &src.grey[std::size_t(2 * y) * std::size_t(src.width)];
        const unsigned char *b = a + src.width;
        unsigned char *o = &out.grey[std::size_t(y) * std::size_t(out.width)];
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

std::vector<unsigned char> binarise(const Level &p)
{
    // Rounded up, so a partial block at the right or bottom counts: 100 pixels make 13 blocks, the
    // last 4 wide.
    const int bw = (p.width + Block - 1) / Block, bh = (p.height + Block - 1) / Block;
    std::vector<int> lo(size_t(bw) * bh, 255), hi(size_t(bw) * bh, 0);
    for (int y = 0; y < p.height; ++y) {
        const unsigned char *row = &p.grey[size_t(y) * size_t(p.width)];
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
    // -1 marks a block without a threshold; the spreading below tests for it, so real thresholds
    // must stay at 0 or above.
    std::vector<int> threshold(lo.size(), -1);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int l = 255, h = 0;
            for (int y = std::max(0, by - Reach); y <= std::min(bh - 1, by + Reach); ++y) {
                l = std::min(l, lo2[size_t(y) * bw + bx]);
                h = std::max(h, hi2[size_t(y) * bw + bx]);
            }
            // With extremes 40 and 72 the contrast just suffices and the threshold is 56, so greys
            // up to 55 are dark; with 40 and 71 the block is left to its neighbours.
            if (h - l >= MinContrast)
                threshold[size_t(by) * bw + bx] = (l + h + 1) / 2;
        }
    for (int pass = 0; pass < Spread; ++pass) {
        bool changed = false;
        // Written to a copy, so a pass carries thresholds one block only; in place, they would run
        // on along the scan within a single pass.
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
    // A block still at -1 comes out light, as no grey is below it.
    std::vector<unsigned char> dark(p.grey.size());
    for (int y = 0; y < p.height; ++y) {
        const unsigned char *row = &p.grey[size_t(y) * size_t(p.width)];
        unsigned char *out = &dark[size_t(y) * size_t(p.width)];
        const int *t = &threshold[size_t(y / Block) * bw];
        for (int x = 0; x < p.width; ++x)
            out[x] = row[x] < t[x / Block];
    }
    return dark;
}

} // namespace

PicturePyramid::PicturePyramid(const QImage &picture)
    : m_picture(picture.format() == QImage::Format_Grayscale8
                    ? picture
                    : picture.convertToFormat(QImage::Format_Grayscale8))
{
    Level level;
    level.width = m_picture.width();
    level.height = m_picture.height();
    level.grey.resize(std::size_t(level.width) * std::size_t(level.height));
    // Row by row, as QImage pads its scan lines to 4 bytes while a level's rows are packed.
    for (int y = 0; y < level.height; ++y)
        std::memcpy(&level.grey[std::size_t(y) * std::size_t(level.width)],
                    m_picture.constScanLine(y), std::size_t(level.width));
    // A 640x480 picture gives levels 480, 240, 120 and 60 high; the one 30 high is made but not
    // kept. A picture under 32 pixels on either side gives no levels at all.
    while (level.width >= 32 && level.height >= 32) {
        level.dark = binarise(level);
        m_levels.push_back(level);
        level = halve(m_levels.back());
    }
}
