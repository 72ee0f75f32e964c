#include "sheetlayout.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace {

// Millimetres, relative to the page's centre.
const double SquareSide = 44.0;
const double SquareDegrees = 5.0;
const double SquareOffset = 54.0; // of each square's centre left and right of the page's centre
// Each mark sits off a corner of its square, diagonally, outside every region's clear paper.
const double MarkOffset = 36.0;
// Across the edge: 65 pixels with the sheet at half the height of a 1080p picture, where a blur of
// sigma 8 spreads the edge over some 50; 33 pixels at a quarter of that height, over the
// measurement's 16-pixel minimum.
const double RegionAcross = 36.0;
// Along it: clear of the square's corners by 11 mm, two and a half sigma of that blur.
const double RegionAlong = 22.0;
const double CodeSide = 8.0;
const double CodeOffset = 28.0; // below (A4) or above (Letter) the centre
// The band's top, where the star must end: the top marks reach 43 mm above the centre.
const double BandTop = 54.0;
const double StarTop = 30.5; // below the title and its line

} // namespace

SheetLayout::SheetLayout(QPageSize::PageSizeId size)
    : m_pageSize(size)
    , m_pageMm(QPageSize(size).size(QPageSize::Millimeter))
{
    const QPointF c = centreMm();
    const double starBottom = c.y() - BandTop;
    m_starRadius = std::min(32.0, (starBottom - StarTop) / 2);
    m_starCentre = QPointF(c.x(), starBottom - m_starRadius);
    for (const int sx : {-1, 1}) {
        const int group = m_squares.size();
        const QPointF centre(c.x() + sx * SquareOffset, c.y());
        m_squares.append({centre, SquareSide, -sx * SquareDegrees});
        // Three of the square's four corners: its two top ones and the inner bottom one on the
        // left, mirrored on the right. Each square's three make a right-angled triangle that no
        // other three marks of the sheet repeat upright, so a view that sees one square with its
        // marks knows which square it sees.
        m_markers.append({centre + QPointF(-MarkOffset, -MarkOffset), group});
        m_markers.append({centre + QPointF(MarkOffset, -MarkOffset), group});
        m_markers.append({centre + QPointF(-sx * MarkOffset, MarkOffset), group});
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

QString SheetLayout::paperName() const
{
    return m_pageSize == QPageSize::Letter ? QStringLiteral("Letter") : QStringLiteral("A4");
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

QVector<QRectF> SheetLayout::paperCodeSlotsMm() const
{
    const QPointF c = centreMm();
    const double h = CodeSide / 2;
    return {QRectF(c.x() - h, c.y() + CodeOffset - h, CodeSide, CodeSide),
            QRectF(c.x() - h, c.y() - CodeOffset - h, CodeSide, CodeSide)};
}
