#ifndef SHEETFINDER_H
#define SHEETFINDER_H

#include "sheetlayout.h"
#include "sheetsighting.h"

#include <QImage>

// Finds the sheet in a camera picture from its finder marks: at any zoom that shows three marks
// of one slanted square or four of the sheet, framed roughly, turned or tilted by some degrees.
// A picture without the sheet gives found = false.
class SheetFinder
{
public:
    explicit SheetFinder(const SheetLayout &layout = SheetLayout::build());
    // picture: Format_Grayscale8 (other formats are converted first, which costs time).
    SheetSighting find(const QImage &picture) const;

    // A finder mark's centre seen in a picture, with its module size in pixels.
    struct Mark
    {
        QPointF centre;
        double module = 0;
        int hits = 0;
    };
    // The finder marks in a picture, before they are matched to the layout.
    static QVector<Mark> findMarks(const QImage &grey);

private:
    SheetLayout m_layout;
};

#endif // SHEETFINDER_H
