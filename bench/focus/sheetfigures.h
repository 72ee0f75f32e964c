#ifndef SHEETFIGURES_H
#define SHEETFIGURES_H

#include <string>

// focus-bench's figures for the whole sheet: the build's sheet drawn without the finder
// (SyntheticView), found by the finder and measured as the analysis measures it, through the
// camera's tone curve estimated from the edges. The blur and framing range found, the tone
// curve's error, the finder's time over scenes made to trouble it, and the figure through
// encoders at a camera's bit rates.
class SheetFigures
{
public:
    struct Goals
    {
        bool blurRange = false;  // sigma 8 at half a 1080p picture's height: within 2 %
        bool framing = false;    // a quarter of the height to the width filling: a figure
        bool toneCurve = false;  // every curve tried within 1.5 %
        bool finderTime = false; // every find within 100 ms
    };
    // A Markdown section; quick: fewer pictures and scenes.
    static std::string markdown(bool quick, Goals *goals);
};

#endif // SHEETFIGURES_H
