#ifndef SHEETLAYOUT_H
#define SHEETLAYOUT_H

#include <QPageSize>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

// Where everything is on the printed sheet, in millimetres from the page's top-left corner.
// The painter draws from it and the finder looks for it, so both always agree.
//
// What is measured (the two slanted squares, their finder marks and the paper code) lies in a
// band across the page's middle, the same on every paper relative to the page's centre: a
// camera whose picture the sheet's width fills (a portrait page in a 16:9 picture shows 118 mm of
// its height then) still sees all of it, and a finder made for one paper finds the other.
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
    QString paperName() const; // "A4", "Letter"
    QSizeF pageMm() const { return m_pageMm; }
    QPointF centreMm() const { return {m_pageMm.width() / 2, m_pageMm.height() / 2}; }
    // The Siemens star, for the eye: above the band, clear of everything measured.
    QPointF starCentreMm() const { return m_starCentre; }
    double starRadiusMm() const { return m_starRadius; }
    // Left before right.
    QVector<SlantedSquare> squares() const { return m_squares; }
    QVector<Marker> markers() const { return m_markers; }
    double markerModuleMm() const { return 2.0; }
    double markerSizeMm() const { return 7 * markerModuleMm(); }

    // Each holds one slanted edge, a few degrees off the page's axes, with flat dark and light
    // area on both sides wide enough for a blur of 4.4 mm (sigma 8 pixels with the sheet at half
    // the height of a 1080p picture): per square its left, right, top and bottom side.
    QVector<QRectF> edgeRegionsMm() const;
    // The square (index into squares()) and side (0 left, 1 right, 2 top, 3 bottom) of a region.
    static int squareOfRegion(int region) { return region / 4; }
    // The edge's normal on the page at region i (unit vector, from dark to light).
    QPointF edgeNormal(int region) const;
    // Paper kept clear of ink around every region (beyond its own square), millimetres: three
    // sigma of the widest blur measured bleed no more than a trace of other ink into it.
    static double regionClearanceMm() { return 10.0; }

    // The paper code: two slots beside the centre, one printed black, which says the paper.
    // Slot 0 is black on A4, slot 1 on Letter.
    QVector<QRectF> paperCodeSlotsMm() const;
    int paperCodeSlot() const { return m_pageSize == QPageSize::Letter ? 1 : 0; }
    // The layout whose code is black in the given slot.
    static SheetLayout forCodeSlot(int slot) { return slot == 1 ? letter() : a4(); }

private:
    explicit SheetLayout(QPageSize::PageSizeId size);

    QPageSize::PageSizeId m_pageSize;
    QSizeF m_pageMm;
    QPointF m_starCentre;
    double m_starRadius = 0;
    QVector<SlantedSquare> m_squares;
    QVector<Marker> m_markers;
};

#endif // SHEETLAYOUT_H
