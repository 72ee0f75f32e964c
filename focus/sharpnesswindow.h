#pragma once

#include "slantededge.h"

#include <deque>
#include <vector>

namespace focus {

struct Figure
{
    bool valid = false; // false: no valid reading in the window
    double mtf50 = 0, mtf50Spread = 0, mtf50Uncertainty = 0;       // cycles per pixel
    double mtf50p = 0, mtf50pSpread = 0, mtf50pUncertainty = 0;    // cycles per pixel
    double lpPerMm = 0, lpPerMmSpread = 0, lpPerMmUncertainty = 0; // line pairs per mm on the sheet
    int edges = 0;    // valid edge readings in the window
    int pictures = 0; // pictures in the window
};

// The figure shown: median over the sheet's edges and about one second of pictures, its
// spread (of the readings) and its uncertainty (of the median itself, for comparing two figures).
//
// Spread is half the interquartile range of the readings. Uncertainty is 1.2533 * s / sqrt(n),
// the standard error of a median of n normal readings, with s = IQR / 1.349 robust to outliers;
// it takes the readings as independent, which pictures of a still sheet only partly are.
class SharpnessWindow
{
public:
    explicit SharpnessWindow(double seconds = 1.0);
    // One picture's readings; pixelsPerMm[i] is the sheet's scale at edge i (same order).
    // Invalid readings count for the picture only; a reading without a scale (missing or not
    // positive) counts for MTF50 and MTF50P but not for line pairs per millimetre. A time earlier
    // than the last one starts the window afresh; one that is not finite is ignored. The latest
    // picture stays in the window whatever its length.
    void add(double timeSeconds, const std::vector<EdgeReading> &readings,
             const std::vector<double> &pixelsPerMm);
    Figure figure() const;
    void clear();

private:
    struct Entry
    {
        double time;
        double mtf50;
        double mtf50p;
        double lpPerMm; // 0: no scale
    };
    void expire(double now);

    double m_seconds;
    std::deque<Entry> m_entries;
    std::deque<double> m_pictureTimes;
};

} // namespace focus
