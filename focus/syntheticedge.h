#pragma once

#include "slantededge.h"

#include <cstdint>

namespace focus {

// One straight edge blurred by a Gaussian, as a lens of known defocus would show it.
struct EdgeScene
{
    double sigma = 1.0;    // the Gaussian's standard deviation, pixels
    double angle = 5.0;    // degrees from the picture's vertical (or horizontal) axis
    bool vertical = true;  // near the vertical axis; else near the horizontal one
    bool darkFirst = true; // dark on the left (vertical) or at the top (horizontal)
    double centreX = 0;    // a point of the edge; pixel centres are at whole coordinates
    double centreY = 0;
    double dark = 50, light = 200; // grey levels on the two sides
    double noise = 0;              // standard deviation of added Gaussian noise, grey levels
    // false: each pixel is the blurred edge's value at its centre (point sampling), whose MTF is
    // the Gaussian's alone. true: its mean over the pixel's square, which adds the pixels'
    // aperture (a sinc along each axis) to the MTF.
    bool pixelArea = false;
    // A camera's tone curve: the blurred edge between dark and light, taken as linear light on
    // the 0..255 scale, is encoded as 255 (L / 255)^(1 / gamma) before the noise is added (0 or
    // 1: linear). With videoRange the result is put into 16..235 as a player hands it on.
    double gamma = 0;
    bool bt709 = false; // BT.709's curve instead: 1.099 L^0.45 - 0.099, straight below 0.018
    bool videoRange = false;
};

// Draws edges exactly (the blurred step's closed form, so nothing aliases in the drawing) and
// gives the MTF50 they should read.
class SyntheticEdge
{
public:
    // Draws the scene into the region of an 8-bit picture, rounded and clamped to 0..255; noise
    // comes from seed through a generator whose output is the same on every platform.
    static void draw(unsigned char *data, int stride, const Region &region, const EdgeScene &scene,
                     std::uint32_t seed);
    // MTF50 of the Gaussian alone: sqrt(ln 2 / 2) / (pi sigma), cycles per pixel.
    static double gaussianMtf50(double sigma);
    // MTF50 across the edge of the Gaussian and the pixels' square aperture together.
    static double pixelAreaMtf50(double sigma, double angleDegrees);
};

} // namespace focus
