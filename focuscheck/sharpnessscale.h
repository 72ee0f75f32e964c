#ifndef SHARPNESSSCALE_H
#define SHARPNESSSCALE_H

#include <QColor>
#include <QString>

// How sharp an MTF50 in cycles per pixel looks to the operator: the colours of the outlines
// and of the figure. A well-focused camera reads above 0.2 cycles per pixel (a blur of about
// one pixel or less); one visibly out of focus stays below 0.12 (a blur of 1.5 pixels or more).
class SharpnessScale
{
public:
    enum class Grade { None, Soft, Fair, Sharp };

    static constexpr double FairFrom = 0.12;
    static constexpr double SharpFrom = 0.20;

    static Grade grade(double mtf50);
    static QColor colour(Grade grade);
    static QColor colour(double mtf50) { return colour(grade(mtf50)); }
};

#endif // SHARPNESSSCALE_H
