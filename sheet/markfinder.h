#ifndef MARKFINDER_H
#define MARKFINDER_H

#include "picturepyramid.h"

#include <QPointF>
#include <QVector>

// The sheet's square finder marks in a picture, before they are matched to the layout: the
// run-length signature 1:1:3:1:1 across the centre in both axes and both diagonals, on every
// level of the pyramid, each mark's sightings merged and its centre placed to a fraction of a
// pixel by its dark core. Bounded: a picture tiled with mark-like squares costs a few tens of
// milliseconds, as any other.
class MarkFinder
{
public:
    struct Mark
    {
        QPointF centre; // picture pixels
        double module = 0;
        int hits = 0; // rows and levels it was seen on
    };
    static constexpr int MaxSightings = 200000;
    static constexpr int MaxMarks = 48;

    static QVector<Mark> find(const PicturePyramid &pyramid);
};

#endif // MARKFINDER_H
