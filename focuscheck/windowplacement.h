#ifndef WINDOWPLACEMENT_H
#define WINDOWPLACEMENT_H

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QVector>

// Where a window opens: within the screen's available area, at the largest size up to the one
// it prefers, and clear of other windows where the area leaves room; where it does not, over
// as little of them as it can, the ones that weigh more first.
class WindowPlacement
{
public:
    struct Obstacle
    {
        QRect frame;
        double weight = 1; // how bad covering one pixel of it is
    };

    // The frame's rectangle; `frame` is what the decorations add around the window's inside,
    // `minimum` and `preferred` are the inside's sizes.
    static QRect place(const QRect &available, const QVector<Obstacle> &obstacles,
                       const QSize &preferred, const QSize &minimum, const QMargins &frame);
};

#endif // WINDOWPLACEMENT_H
