#ifndef SQUAREFINDER_H
#define SQUAREFINDER_H

#include "picturepyramid.h"

#include <QPointF>
#include <QVector>

// Dark squares in a picture, the size of the sheet's slanted squares at some zoom: solid,
// nearly square blobs of the pyramid's dark, each with its centre, side and turn (its sides'
// direction, modulo 90 degrees, from the picture's gradients). The sheet's squares stay such
// blobs under blurs that wipe out its finder marks' rings, and at framings too small for those.
class SquareFinder
{
public:
    struct Square
    {
        QPointF centre;     // picture pixels
        double side = 0;    // picture pixels
        double degrees = 0; // its sides' turn from the picture's axes, -45 to 45, clockwise
        int level = 0;      // of the pyramid it was seen on
    };
    static constexpr int MaxPerLevel = 48;

    static QVector<Square> find(const PicturePyramid &pyramid);
};

#endif // SQUAREFINDER_H
