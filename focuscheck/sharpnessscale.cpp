/*
 * Sorts a reading into a grade by two thresholds and gives each grade its colour.
 */
#include "sharpnessscale.h"

SharpnessScale::Grade SharpnessScale::grade(double mtf50)
{
    // The negated test also catches NaN. A threshold belongs to the grade above it: 0.12 is Fair,
    // 0.20 Sharp.
    if (!(mtf50 > 0))
        return Grade::None;
    if (mtf50 < FairFrom)
        return Grade::Soft;
    if (mtf50 < SharpFrom)
        return Grade::Fair;
    return Grade::Sharp;
}

QColor SharpnessScale::colour(Grade grade)
{
    switch (grade) {
    case Grade::Soft:
        return QColor(0xe5, 0x48, 0x4d);
    case Grade::Fair:
        return QColor(0xf5, 0xa6, 0x23);
    case Grade::Sharp:
        return QColor(0x30, 0xc4, 0x6c);
    case Grade::None:
        break;
    }
    return QColor(0x80, 0x80, 0x80);
}
