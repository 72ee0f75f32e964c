#include "sheetlayout.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace {

const double SquareSide = 22.0;
const double SquareDegrees = 5.0;
// Free paper between a square's side and a mark: room for a region's paper half and a margin
// to the mark's ink, which the blur spreads.
const double MarkGap = 6.5;
// Across the edge: at camera-sim's wide view (about 2.1 px/mm) 21 pixels, over the
// measurement's 16-pixel minimum, with flat tails of more than 3 sigma of a 2-pixel blur.
const double RegionAcross = 10.0;
const double RegionAlong = 14.0; // mm along it, clear of the square's corners

} // namespace

SheetLayout::SheetLayout(QPageSize::PageSizeId size)
    : m_pageSize(size)
    , m_pageMm(QPageSize(size).size(QPageSize::Millimeter))
{
    const double w = m_pageMm.width(), h = m_pageMm.height();
    const QPointF c(w / 2, h / 2);
    // As large as the page allows between the title and the print check.
    m_starRadius = std::min(58.0, h / 2 - 93);
    const double rowOffset = m_starRadius + 18;
    // Marks beside each square, no further from the page's centre than the square itself, so
    // that a view zoomed until the squares fill it still sees them.
    const double dx = SquareSide / 2 + MarkGap + markerSizeMm() / 2;
    const double dy = markerSizeMm() / 2 + 2;
    for (const int sy : {-1, 1}) {
        for (const int sx : {-1, 1}) {
            const int group = m_squares.size();
            const QPointF centre(c.x() + sx * 66, c.y() + sy * rowOffset);
            m_squares.append({centre, SquareSide, -sx * SquareDegrees});
            // Two marks on the square's outer side and one on its inner side, raised beside a
            // top square and lowered beside a bottom one: the three make a triangle that no
            // other square's marks repeat, so a zoomed view that sees one square's marks knows
            // which square it sees.
            m_markers.append({centre + QPointF(sx * dx, -dy), group});
            m_markers.append({centre + QPointF(sx * dx, dy), group});
            m_markers.append({centre + QPointF(-sx * dx, sy * (dy - 1)), group});
        }
    }
}

SheetLayout SheetLayout::a4()
{
    return SheetLayout(QPageSize::A4);
}

SheetLayout SheetLayout::letter()
{
    return SheetLayout(QPageSize::Letter);
}

SheetLayout SheetLayout::build()
{
    return QUILLMERA_SHEET_LETTER ? letter() : a4();
}

QVector<QRectF> SheetLayout::edgeRegionsMm() const
{
    QVector<QRectF> regions;
    for (const SlantedSquare &s : m_squares) {
        QTransform turn;
        turn.translate(s.centre.x(), s.centre.y());
        turn.rotate(s.degrees);
        const double half = s.side / 2;
        const QPointF mids[4] = {turn.map(QPointF(-half, 0)), turn.map(QPointF(half, 0)),
                                 turn.map(QPointF(0, -half)), turn.map(QPointF(0, half))};
        for (int side = 0; side < 4; ++side) {
            const QSizeF size =
                side < 2 ? QSizeF(RegionAcross, RegionAlong) : QSizeF(RegionAlong, RegionAcross);
            regions.append(QRectF(mids[side].x() - size.width() / 2,
                                  mids[side].y() - size.height() / 2, size.width(), size.height()));
        }
    }
    return regions;
}

QPointF SheetLayout::edgeNormal(int region) const
{
    const SlantedSquare &s = m_squares.at(squareOfRegion(region));
    static const QPointF outward[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    QTransform turn;
    turn.rotate(s.degrees);
    return turn.map(outward[region % 4]);
}
