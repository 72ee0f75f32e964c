#ifndef SYNTHETICVIEW_H
#define SYNTHETICVIEW_H

#include "sheetlayout.h"

#include <QImage>
#include <QTransform>
#include <QVector>
#include <cstdint>

// Pictures of the printed sheet as a camera takes them, made without the finder and with a known
// truth: the sheet drawn by SheetPainter with each pixel the mean over its square (a sensor's
// pixels), in linear light from the ink's and the paper's reflectances, blurred by a known point
// spread (a Gaussian, or a defocused lens's disc), lit unevenly, encoded by the camera's tone
// curve, with noise, rounded to 8 bits. The truth is the MTF50 of that blur and of the pixels'
// square together, across an edge of a given direction.
class SyntheticView
{
public:
    enum class Blur {
        Gaussian, // size: sigma, pixels
        Disc,     // size: radius, pixels (an ideal lens out of focus)
    };
    enum class Curve {
        Linear,
        Power, // V = L^(1 / gamma)
        Bt709, // the video curve: 1.099 L^0.45 - 0.099, linear below 0.018
    };
    struct Sheet
    {
        SheetLayout layout = SheetLayout::build();
        QTransform sheetToImage; // page millimetres -> picture pixels
    };
    struct Scene
    {
        QSize size{1920, 1080};
        QVector<Sheet> sheets;
        Blur blur = Blur::Gaussian;
        double blurSize = 1.0;
        double ink = 0.04, paper = 0.88, wall = 0.3; // reflectances
        // Linear light at the picture's centre from a reflectance of 1 (1: the encoding's white),
        // and its relative change from the centre to the right and to the bottom edge.
        double light = 1.0, lightRight = 0, lightDown = 0;
        Curve curve = Curve::Linear;
        double gamma = 2.2;
        // Grey levels as a player hands on a camera's stream (libvlc's I420, H.264 or MJPEG
        // alike): black at 16, white at 235. Otherwise 0 and 255.
        bool videoRange = false;
        double noise = 0; // standard deviation, grey levels, added after the encoding
        std::uint32_t seed = 1;
    };

    // A view of one sheet: the page's centre aimed at the picture's centre (shifted by shift
    // pixels), the page scaled so that its height is `height` times the picture's, turned by
    // degrees, and tilted by moving the page's corners (tiltX widens its right side, tiltY its
    // bottom: a true perspective).
    static QTransform view(const SheetLayout &layout, QSize size, double height, double degrees = 0,
                           QPointF shift = {}, double tiltX = 0, double tiltY = 0);

    static QImage render(const Scene &scene); // Format_Grayscale8
    // A run of pictures of one scene, each with noise of its own (seeds seed, seed + 1, ...), as
    // a camera's stream sends them: drawn and blurred once.
    static QVector<QImage> render(const Scene &scene, int pictures);
    // MTF50 of the scene's blur and the pixels' square across an edge whose normal makes this
    // angle with the picture's x axis, in cycles per pixel.
    static double truthMtf50(const Scene &scene, double normalDegrees);
    // The same for the edge regions of a sheet: the median over its regions' normals.
    static double truthMtf50(const Scene &scene, const Sheet &sheet);
    // A picture made to trouble the finder: a wall tiled with squares that are each a finder
    // mark's 1:1:3:1:1 (modules of the given pixels, the given modules apart), each turned a few
    // degrees of its own if asked; dark 25, light 210.
    static QImage markLikeWall(QSize size, double module, double gapModules = 2,
                               bool turned = false);
    // The camera's encoding of linear light (0..1) into 0..1, and back.
    static double encode(const Scene &scene, double linear);
    static double decode(const Scene &scene, double code);
};

#endif // SYNTHETICVIEW_H
