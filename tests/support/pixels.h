#ifndef PIXELS_H
#define PIXELS_H

#include <QImage>

class QWidget;

// Pixel checks of what really reached the screen (Xvfb): grabs of native windows, where
// libvlc draws the video.
namespace Pixels {

// What the X server shows in the widget's native window.
QImage grab(QWidget *widget);
// Share of pixels whose brightest channel is above 40 (0 for an empty image).
double litFraction(const QImage &image);
// True when nearly every pixel is black.
bool isBlack(const QImage &image);
// Waits, processing events, until the widget shows a picture (at least a fifth of its pixels
// lit); false on time-out.
bool waitForPicture(QWidget *widget, int timeoutMs);
// Waits until the widget is black again; false on time-out.
bool waitForBlack(QWidget *widget, int timeoutMs);
// Mean absolute difference of two equally sized images per channel, 0..255.
double difference(const QImage &a, const QImage &b);

} // namespace Pixels

#endif // PIXELS_H
