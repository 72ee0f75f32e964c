#include "windowplacement.h"

#include <algorithm>
#include <cmath>

namespace {

const int Step = 8;

double covered(const QRect &rect, const QVector<WindowPlacement::Obstacle> &obstacles)
{
    double sum = 0;
    for (const WindowPlacement::Obstacle &o : obstacles) {
        const QRect overlap = rect.intersected(o.frame);
        if (!overlap.isEmpty())
            sum += o.weight * double(overlap.width()) * overlap.height();
    }
    return sum;
}

// From first to last in steps, the last always among them.
QVector<int> positions(int first, int last)
{
    QVector<int> list;
    for (int v = first; v < last; v += Step)
        list << v;
    list << last;
    return list;
}

} // namespace

QRect WindowPlacement::place(const QRect &available, const QVector<Obstacle> &obstacles,
                             const QSize &preferred, const QSize &minimum, const QMargins &frame)
{
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = available.size() - extra;
    // What fits the area at all, never below the minimum the window can be laid out at.
    const QSize largest(std::max(minimum.width(), std::min(preferred.width(), room.width())),
                        std::max(minimum.height(), std::min(preferred.height(), room.height())));
    QRect centred(QPoint(0, 0), largest + extra);
    centred.moveCenter(available.center());
    centred.moveTopLeft(QPoint(std::max(available.left(), centred.left()),
                               std::max(available.top(), centred.top())));
    if (obstacles.isEmpty())
        return centred;

    // Sizes from the largest down to the minimum; at each, every position on a grid. The
    // first size with a position that covers nothing wins; otherwise the least covering.
    QRect best = centred;
    double bestCover = covered(centred, obstacles);
    const int steps = 8;
    for (int s = 0; s <= steps; ++s) {
        const double f = 1.0 - double(s) / steps;
        const QSize inside(
            int(std::lround(minimum.width() + f * (largest.width() - minimum.width()))),
            int(std::lround(minimum.height() + f * (largest.height() - minimum.height()))));
        const QSize outer = inside + extra;
        const int xEnd = std::max(available.left(), available.right() + 1 - outer.width());
        const int yEnd = std::max(available.top(), available.bottom() + 1 - outer.height());
        QRect found;
        double foundCover = -1;
        for (const int y : positions(available.top(), yEnd)) {
            for (const int x : positions(available.left(), xEnd)) {
                const QRect rect(QPoint(x, y), outer);
                const double cover = covered(rect, obstacles);
                if (foundCover < 0 || cover < foundCover) {
                    found = rect;
                    foundCover = cover;
                }
            }
        }
        if (foundCover == 0)
            return found;
        if (foundCover < bestCover) {
            best = found;
            bestCover = foundCover;
        }
    }
    return best;
}
