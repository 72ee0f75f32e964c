#ifndef PICTURERENDERER_H
#define PICTURERENDERER_H

#include <QImage>
#include <QSize>

class CameraModel;

// Draws what the camera sees: a test chart on a wall, cropped and scaled by zoom and pan-tilt,
// with an overlay of the camera's state and a running clock. The chart is drawn once, large;
// a frame only scales the part in view (again only when the view moved) and paints the overlay.
class PictureRenderer
{
public:
    PictureRenderer(QSize size, const CameraModel *model);

    // Paints one frame into target (Format_RGB32, of the renderer's size).
    void render(QImage &target, qint64 frameNumber);

    // Magnification at a zoom position: 1x at wide, MaxZoom at tele.
    static double magnification(int zoomPosition);
    static constexpr double MaxZoom = 12.0;

private:
    void drawChart();
    void updateView();
    void drawOverlay(QImage &target, qint64 frameNumber);

    QSize m_size;
    const CameraModel *m_model;
    QImage m_chart; // the chart with a margin of wall around it
    QImage m_view;  // the chart as in view now
    int m_viewZoom = -1, m_viewPan = 0, m_viewTilt = 0;
};

#endif // PICTURERENDERER_H
