#ifndef SHEETVIEW_H
#define SHEETVIEW_H

#include <QImage>
#include <QTransform>
#include <functional>

class QPainter;
class SheetLayout;

// The sheet as a camera sees it: drawn sharp at a multiple of the picture's resolution,
// reduced by an area filter (a sensor's pixels), then blurred by a Gaussian of known sigma (a
// lens out of focus). camera-sim's wall and the finder's tests are made with it.
class SheetView
{
public:
    struct Scene
    {
        QSize size;              // of the picture, pixels
        QTransform sheetToImage; // page millimetres -> picture pixels
        double sigma = 0;        // blur, picture pixels; below 0.05 none
        int supersample = 3;     // drawing resolution over the picture's
        // Paints what is around the sheet, in picture pixels (default: a plain grey wall).
        std::function<void(QPainter &)> wall;
    };
    // Format_Grayscale8.
    static QImage render(const SheetLayout &layout, const Scene &scene);

    // A separable Gaussian blur of a Format_Grayscale8 picture, in place; edges repeat.
    static void blur(QImage &grey, double sigma);
};

#endif // SHEETVIEW_H
