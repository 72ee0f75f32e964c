#pragma once

#include "greyview.h"

#include <vector>

namespace focus {

struct Region
{
    int x = 0, y = 0, width = 0, height = 0; // pixels, inside the picture
};

struct EdgeReading
{
    bool valid = false;
    double mtf50 = 0;              // cycles per pixel
    double mtf50p = 0;             // cycles per pixel
    double angle = 0;              // degrees between the edge and the nearer picture axis
    const char *failure = nullptr; // why a reading is not valid (static text)
    bool vertical = false;         // the edge runs near the picture's vertical axis
    double contrast = 0;           // grey levels between the edge's dark and light sides
    double rise = 0;               // pixels across the edge from its 10 % to its 90 % point
};

// The edge spread function as measured, in the picture's grey levels (linear light where a table
// linearised them), bin by bin as the pixels fell: what the camera's tone curve is estimated from
// (ToneCurveEstimator).
struct EdgeProfile
{
    bool valid = false;
    std::vector<double> place;  // each bin's pixels' mean distance across the edge, pixels
    std::vector<double> value;  // and their mean grey level
    std::vector<int> samples;   // and how many they were
    double first = 0, last = 0; // the flat sides' mean grey levels at the profile's two ends
    double noise = 0;           // the pixels' noise, grey levels (standard deviation)
    double rise = 0;            // pixels from the 10 % to the 90 % point
};

// The slanted-edge spatial frequency response (e-SFR) of one straight edge.
//
// The edge's line is found with sub-pixel accuracy: per row across the edge, the centroid of the
// signed derivative under a Hamming window; a least-squares line through the centroids; then the
// same again with windows centred on that line, the last ones as narrow as the edge's blur
// allows. Every pixel is projected onto the edge's normal into bins of a quarter pixel (the edge
// spread function: each bin's mean read at its bin's centre from the bins' mean places, which
// fills empty bins and keeps uneven phases from bending the profile); its centred difference
// [-1/2, 0, 1/2] is the line spread function, taken under a window centred on its peak; its
// Fourier transform, divided by the difference's own response sin(2 pi f d) / (2 pi f d) and by
// the bins' box sin(pi f d) / (pi f d) (d a quarter pixel), normalised at zero frequency, is the
// MTF. MTF50 is where it falls to 0.5, MTF50P where it falls to half its peak (below MTF50 on a
// sharpened edge), both by linear interpolation, in cycles per pixel across the edge.
//
// Where it is right and where it is not:
// - Edges slanted a few degrees (2 to 10) off a picture axis are what it is made for: the slant
//   walks the edge through every quarter-pixel phase, so the binned profile is sampled four times
//   finer than the pixels, free of aliasing.
// - Near 0 degrees the edge stays on a few phases: bins go empty or hold one phase only, and the
//   reading degrades. Edges under 1 degree, or crossing less than one pixel over the region, are
//   refused.
// - Slopes of a small fraction repeat every few rows and give that many phases only: tan = 1/4
//   (14.0 degrees) four, 1/3 (18.4) three, 1/2 (26.6) two; at 45 degrees one, and the pixels'
//   diagonal spacing no longer matches the bins. Bins then go empty or uneven; reading each bin
//   at its samples' place keeps 14.0 close, 18.4 reads sharp edges up to 1.5 % soft and scatters
//   more. Edges beyond 20 degrees from the axis are refused, so 26.6 and 45 never come through.
// - The window on the line spread function trades noise against bias. ISO's Hamming window across
//   the whole profile lowers a wide blur's tails: with a region 100 pixels across, MTF50 reads
//   about 0.6 % high at a Gaussian blur of 3 pixels (1.8 % at 60 pixels), and it lets in all the
//   flat sides' noise. The flat-top window (the default) is flat as far out from the peak as the
//   line spread function stands above its noise (1.2 times the edge's 10-90 % rise at least, so
//   a sharpened edge's negative lobes stay in) and falls to zero over 1.8 rises more: far less
//   noise, and no bias on blurs of Gaussian shape.
// - A blur too wide for the region is refused: the edge's line stays 1.15 of its 10-90 % rise
//   (three sigma of a Gaussian) from the region's borders on both sides, or the tails cut off
//   would read it sharp (by 1 % at 2.9 sigma, 3 % at 2.6, 15 % at 2.1).
// - Linear light: a camera's tone curve bends the profile (a gamma of 2.2 reads 7 % low); with a
//   table from grey level to linear light (ToneCurve::table) every pixel is linearised first.
// - The reading is of the edge as sampled: the pixels' own aperture is part of it, as it is of
//   any camera's picture. An edge whose pixels each average their square (a rasteriser's
//   anti-aliasing) reads below its blur's own MTF50: 7.7 % at a Gaussian of 0.7 pixels, 1 % at 2
//   (SyntheticEdge::pixelAreaMtf50 gives the truth with it).
class SlantedEdge
{
public:
    enum class Window {
        FlatTop, // flat over the edge's core, raised-cosine fall-off: the default
        Hamming, // ISO 12233's, across the whole line spread function
    };
    struct Options
    {
        Window window = Window::FlatTop;
        // Grey level -> linear light on the same 0..255 scale (256 entries, rising), or none.
        const float *toLinear = nullptr;
        // Filled with the edge spread function when the edge's line was found.
        EdgeProfile *profile = nullptr;
    };
    // The e-SFR of the one edge in the region (near-vertical or near-horizontal, either
    // polarity); the region should hold the edge and some flat dark and light area on its sides.
    // A region without a usable edge gives an invalid reading whose failure says why.
    static EdgeReading measure(const GreyView &picture, const Region &region);
    static EdgeReading measure(const GreyView &picture, const Region &region, Window window);
    static EdgeReading measure(const GreyView &picture, const Region &region,
                               const Options &options);
};

} // namespace focus
