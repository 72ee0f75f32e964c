#ifndef SHEETLAYOUT_H
#define SHEETLAYOUT_H

#include <QPageSize>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

// Where everything is on the printed sheet, in millimetres from the page's top-left corner.
// The painter draws from it and the finder looks for it, so both always agree.
class SheetLayout
{
public:
    // A black square turned by a few degrees: its sides are the edges measured.
    struct SlantedSquare
    {
        QPointF centre;
        double side = 0;
        double degrees = 0; // clockwise on the page
    };
    // A square finder mark (7 x 7 modules: a 3 x 3 core in two rings), found by the run-length
    // signature 1:1:3:1:1 across its centre in every direction.
    struct Marker
    {
        QPointF centre;
        int group = 0; // the slanted square it stands beside
    };

    static SheetLayout a4();
    static SheetLayout letter();
    static SheetLayout build(); // the variant this build prints (QUILLMERA_SHEET_LETTER)

    QPageSize::PageSizeId pageSize() const { return m_pageSize; }
    QSizeF pageMm() const { return m_pageMm; }
    QPointF centreMm() const { return {m_pageMm.width() / 2, m_pageMm.height() / 2}; }
    double starRadiusMm() const { return m_starRadius; }
    // Top row, then bottom row; left before right.
    QVector<SlantedSquare> squares() const { return m_squares; }
    QVector<Marker> markers() const { return m_markers; }
    double markerModuleMm() const { return 2.0; }
    double markerSizeMm() const { return 7 * markerModuleMm(); }

    // Each holds one slanted edge, a few degrees off the page's axes, with flat dark and light
    // area on both sides: per square its left, right, top and bottom side.
    QVector<QRectF> edgeRegionsMm() const;
    // The square (index into squares()) and side (0 left, 1 right, 2 top, 3 bottom) of a region.
    static int squareOfRegion(int region) { return region / 4; }
    // The edge's normal on the page at region i (unit vector, from dark to light).
    QPointF edgeNormal(int region) const;

private:
    explicit SheetLayout(QPageSize::PageSizeId size);

    QPageSize::PageSizeId m_pageSize;
    QSizeF m_pageMm;
    double m_starRadius = 0;
    QVector<SlantedSquare> m_squares;
    QVector<Marker> m_markers;
};

#endif // SHEETLAYOUT_H
