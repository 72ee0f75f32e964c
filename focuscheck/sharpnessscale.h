#ifndef SHARPNESSSCALE_H
#define SHARPNESSSCALE_H

#include <QColor>
#include <QString>

// How sharp an MTF50 in cycles per pixel looks to the operator: the colours of the outlines
// and of the graph. A well-focused camera resolves well above 0.25 cycles per pixel; a
// visibly soft one stays below 0.15.
class SharpnessScale
{
public:
    enum class Grade { None, Soft, Fair, Sharp };

    static constexpr double FairFrom = 0.15;
    static constexpr double SharpFrom = 0.25;

    static Grade grade(double mtf50);
    static QColor colour(Grade grade);
    static QColor colour(double mtf50) { return colour(grade(mtf50)); }
};

#endif // SHARPNESSSCALE_H
