/*
 * Turns a layout and a scene into an 8-bit grey picture in three steps that must keep their order:
 * draw enlarged, average down to the picture's size, blur. The blur comes last because its sigma
 * counts picture pixels, not drawn ones. It works in place on any 8-bit grey picture, and splits
 * into a row pass and a column pass with a float buffer between them, so rounding happens once, at
 * the end.
 */
#include "sheetview.h"

#include "sheetlayout.h"
#include "sheetpainter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

QImage SheetView::render(const SheetLayout &layout, const Scene &scene)
{
    const int s = std::max(1, scene.supersample);
    QImage big(scene.size * s, QImage::Format_Grayscale8);
    big.fill(100);
    {
        // The inner block ends the painter before the drawn pixels are copied or read.
        QPainter p(&big);
        p.scale(s, s);
        if (scene.wall)
            scene.wall(p);
        // Combined with the scale already set: a page point goes through sheetToImage first, then
        // times s. The wall, painted before this, has only the scale and so works in picture
        // pixels.
        p.setTransform(scene.sheetToImage, true);
        SheetPainter::paint(p, layout, QRectF(QPointF(0, 0), layout.pageMm()));
    }
    QImage out(scene.size, QImage::Format_Grayscale8);
    if (s == 1) {
        out = big;
    } else {
        // Area filter: each picture pixel is the mean of the s x s drawn ones it covers.
        std::vector<unsigned> sums(size_t(scene.size.width()));
        // Adding n / 2 rounds to nearest: with s = 3, a sum of 1006 gives (1006 + 4) / 9 = 112,
        // where plain division gives 111.
        const unsigned n = unsigned(s * s);
        for (int y = 0; y < scene.size.height(); ++y) {
            std::fill(sums.begin(), sums.end(), 0u);
            for (int k = 0; k < s; ++k) {
                const uchar *row = big.constScanLine(y * s + k);
                for (int x = 0; x < scene.size.width(); ++x) {
                    unsigned v = 0;
                    for (int j = 0; j < s; ++j)
                        v += row[x * s + j];
                    sums[size_t(x)] += v;
                }
            }
            uchar *o = out.scanLine(y);
            for (int x = 0; x < scene.size.width(); ++x)
                o[x] = uchar((sums[size_t(x)] + n / 2) / n);
        }
    }
    blur(out, scene.sigma);
    return out;
}

void SheetView::blur(QImage &grey, double sigma)
{
    if (sigma < 0.05 || grey.isNull())
        return;
    const int radius = std::max(1, int(std::ceil(3.5 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float &k : kernel)
        k /= total;
    const int w = grey.width(), h = grey.height();
    std::vector<float> tmp(size_t(w) * size_t(h));
    // Room for the longest row with radius repeated edge pixels at either end, so the inner loop
    // needs no bounds check.
    std::vector<float> line(size_t(std::max(w, h) + 2 * radius));
    // Rows into tmp.
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int i = 0; i < w + 2 * radius; ++i)
            line[size_t(i)] = row[std::clamp(i - radius, 0, w - 1)];
        float *o = &tmp[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x) {
            const float *src = &line[size_t(x)];
            float v = 0;
            for (int k = 0; k <= 2 * radius; ++k)
                v += src[k] * kernel[size_t(k)];
            o[x] = v;
        }
    }
    // Columns back, several at a time so the rows are read in order.
    std::vector<float> acc(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.f);
        for (int k = -radius; k <= radius; ++k) {
            const float *src = &tmp[size_t(std::clamp(y + k, 0, h - 1)) * size_t(w)];
            const float c = kernel[size_t(k + radius)];
            for (int x = 0; x < w; ++x)
                acc[size_t(x)] += src[x] * c;
        }
        uchar *o = grey.scanLine(y);
        for (int x = 0; x < w; ++x)
            o[x] = uchar(std::clamp(int(acc[size_t(x)] + 0.5f), 0, 255));
    }
}
