/*
 * Finds flat-coloured controls by flood-filling connected pixels of the exact colour and keeping
 * each large enough patch's bounding box. Boxes lying within another are then dropped, and the
 * rest are sorted by height, split into rows and ordered by x within each row. The pixel vector
 * must hold at least width * height values, row by row.
 */
#include "colourpatches.h"

#include <algorithm>

namespace ColourPatches {

std::vector<XScreen::Rect> find(const std::vector<uint32_t> &pixels, int width, int height,
                                uint32_t colour)
{
    std::vector<XScreen::Rect> found;
    std::vector<bool> seen(pixels.size(), false);
    std::vector<int> todo;
    for (int start = 0; start < width * height; ++start) {
        if (seen[size_t(start)] || pixels[size_t(start)] != colour)
            continue;
        int x0 = width, y0 = height, x1 = -1, y1 = -1, count = 0;
        todo.assign(1, start);
        seen[size_t(start)] = true;
        while (!todo.empty()) {
            const int p = todo.back();
            todo.pop_back();
            const int x = p % width, y = p / width;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            ++count;
            const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto &n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height)
                    continue;
                const int q = n[1] * width + n[0];
                if (!seen[size_t(q)] && pixels[size_t(q)] == colour) {
                    seen[size_t(q)] = true;
                    todo.push_back(q);
                }
            }
        }
        // The count rejects thin shapes whose box is large enough: a one-pixel outline of 8 x 8
        // has only 28 pixels.
        if (count >= 50 && x1 - x0 + 1 >= 8 && y1 - y0 + 1 >= 8)
            found.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
    // The same colour inside a control (the inside of an icon) is part of that control.
    auto inside = [](const XScreen::Rect &a, const XScreen::Rect &b) {
        return &a != &b && a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w &&
               a.y + a.h <= b.y + b.h;
    };
    std::vector<XScreen::Rect> outer;
    for (const XScreen::Rect &a : found)
        if (std::none_of(found.begin(), found.end(),
                         [&](const XScreen::Rect &b) { return inside(a, b); }))
            outer.push_back(a);
    found.swap(outer);
    // Rows first: patches whose middles lie within each other's height share a row.
    std::sort(found.begin(), found.end(), [](const XScreen::Rect &a, const XScreen::Rect &b) {
        return a.y + a.h / 2 < b.y + b.h / 2;
    });
    for (size_t row = 0; row < found.size();) {
        size_t end = row + 1;
        // Compares with the row's first patch, not the previous one, so a row can't drift
        // downwards. With heights 20 and 30 the limit is 10: middles 9 apart share a row, 10 apart
        // don't. The scan relies on the sort by middles above.
        while (end < found.size() &&
               found[end].y + found[end].h / 2 - (found[row].y + found[row].h / 2) <
                   std::min(found[row].h, found[end].h) / 2)
            ++end;
        std::sort(found.begin() + long(row), found.begin() + long(end),
                  [](const XScreen::Rect &a, const XScreen::Rect &b) { return a.x < b.x; });
        row = end;
    }
    return found;
}

} // namespace ColourPatches
