#ifndef SHEETPAINTER_H
#define SHEETPAINTER_H

#include <QRectF>

class QPainter;
class SheetLayout;

// Draws the calibration sheet: the PDF generator prints it and camera-sim hangs it on its wall,
// so what the camera sees is what the operator prints.
class SheetPainter
{
public:
    // Draws the whole sheet into the painter; page is the page's rectangle in painter units.
    // The page's paper is filled white; the painter's state is left as it was.
    static void paint(QPainter &painter, const SheetLayout &layout, const QRectF &page);
};

#endif // SHEETPAINTER_H
