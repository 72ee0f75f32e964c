#ifndef SHEETSIGHTING_H
#define SHEETSIGHTING_H

#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QVector>

// Where the sheet is in one picture.
struct SheetSighting
{
    bool found = false;
    // Page millimetres (of the paper read, else of the finder's layout) -> picture pixels
    // (perspective). From fewer than five marks it is exact near the one square whose three
    // marks were seen, the only square whose regions are given.
    QTransform sheetToImage;
    QVector<QPolygonF> edgeOutlines; // each edge region's outline in the picture, for drawing
    QVector<QRect> edgeRegions;      // pixel rectangle of each edge region fully in the picture
    QVector<double> pixelsPerMm;     // picture pixels per sheet millimetre at each of those
                                     // (across the edge)
    QVector<int> regionIndex;        // which of SheetLayout::edgeRegionsMm() each one is
    int markersFound = 0;            // finder marks matched to the layout
    bool bySquares = false;          // placed by its squares alone (the marks unread)
    int regionsCut = 0;              // regions of the squares placed that the picture cuts off
    int regionsTooSmall = 0;         // regions too small in the picture to be measured
    QString paper;                   // "A4" or "Letter", from the sheet's code; empty if unread
    bool otherSheetInView = false;   // another sheet is in view besides the one found
    bool partlyInView = false;       // not found, but two of a square's marks seen: zoom out
};

#endif // SHEETSIGHTING_H
