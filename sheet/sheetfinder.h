#ifndef SHEETFINDER_H
#define SHEETFINDER_H

#include "sheetlayout.h"
#include "sheetsighting.h"

#include <QImage>

// Finds the sheet in a camera picture: by its finder marks at any zoom that shows three marks of
// one slanted square or four of the sheet, framed roughly, turned or tilted by some degrees; and
// by its two slanted squares alone where a blur too wide for the marks' rings, or a sheet too
// small in the picture for them, leaves only those. A sheet printed on either paper is found
// (the band measured is the same on both), and the paper is read from its code. Where more than
// one sheet is in view, the one measured is the largest (else the one nearest the picture's
// centre). A picture without the sheet gives found = false. A find takes at most some tens of
// milliseconds on a 1080p picture, whatever the picture shows.
class SheetFinder
{
public:
    explicit SheetFinder(const SheetLayout &layout = SheetLayout::build());
    // picture: Format_Grayscale8 (other formats are converted first, which costs time).
    SheetSighting find(const QImage &picture) const;

    static constexpr int MaxSheets = 3;

private:
    SheetLayout m_layout;
};

#endif // SHEETFINDER_H
