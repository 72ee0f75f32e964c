#ifndef PICTURERENDERER_H
#define PICTURERENDERER_H

#include "sheetlayout.h"

#include <QImage>
#include <QSize>
#include <QTransform>

class CameraModel;
class QPainter;

// Draws what the camera sees: the printed calibration sheet on a brick wall 1 meter in front
// of the lens, cropped and scaled by zoom and pan-tilt and blurred by the lens's focus, with an
// overlay of the camera's state and a running clock. A view that has just changed is drawn
// quickly from a sheet drawn once; when it stands still for a frame it is drawn again as a
// sensor sees it (sharp at a multiple of the resolution, reduced by area, then blurred), and
// frames copy that until the view or the focus changes.
class PictureRenderer
{
public:
    PictureRenderer(QSize size, const CameraModel *model);

    // Paints one frame into target (Format_RGB32, of the renderer's size).
    void render(QImage &target, qint64 frameNumber);
    const CameraModel *model() const { return m_model; }
    // Draws each picture's number and time (milliseconds of the day) as a code of black and
    // white squares along its bottom edge, which tests read back from the screen.
    void setTimeCode(bool on) { m_timeCode = on; }
    // The code's layout: bit i is the square of side unit at (i * unit, height - unit); bits 0
    // and 1 are 1 and 0, then the number's 20 bits (lowest first) and their even parity, then
    // the time's 27 bits and theirs. White is 1.
    static constexpr int TimeCodeBits = 51;
    static int timeCodeUnit(QSize size);

    // Magnification at a zoom position: 1x at wide, MaxZoom at tele.
    static double magnification(int zoomPosition);
    static constexpr double MaxZoom = 12.0;
    // Width of the wall in view at wide, millimetres, 1 meter away: the sheet's height is
    // about four fifths of a 16:9 picture's.
    static constexpr double WideWallWidthMm = 660.0;

    // Page millimetres (the wall's coordinates too) to picture pixels at a camera position.
    QTransform sheetToImage(int zoomPosition, int pan, int tilt) const;

private:
    struct ViewKey
    {
        int zoom = -1, pan = 0, tilt = 0;
        double sigma = -1;
        bool operator==(const ViewKey &o) const
        {
            return zoom == o.zoom && pan == o.pan && tilt == o.tilt && sigma == o.sigma;
        }
    };
    void drawWall(QPainter &p, const QTransform &wallToImage) const;
    void drawQuickView(const ViewKey &key);
    void drawFullView(const ViewKey &key);
    void updateView();
    void drawOverlay(QImage &target, qint64 frameNumber);
    void drawTimeCode(QImage &target, qint64 frameNumber);

    QSize m_size;
    const CameraModel *m_model;
    SheetLayout m_layout;
    QImage m_sheet; // the sheet drawn once, for views in motion
    QImage m_view;  // the view now, without the overlay
    ViewKey m_viewKey;
    bool m_viewFull = false;
    bool m_timeCode = false;
};

#endif // PICTURERENDERER_H
