/*
 * Grabs a widget's window from the primary screen and judges it by counting bright pixels.
 * isBlack() and both public waits rest on litFraction(), and waitFor() holds the polling loop they
 * share. A picture needs more than 0.2 of its pixels lit and black needs less than 0.01, so an
 * image between the two counts as neither.
 */
#include "pixels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace Pixels {

QImage grab(QWidget *widget)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !widget)
        return QImage();
    // litFraction() reads the rows as QRgb, which needs 32-bit pixels.
    return screen->grabWindow(widget->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

double litFraction(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return 0;
    qint64 lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 40)
                ++lit;
        }
    }
    return double(lit) / (double(image.width()) * image.height());
}

bool isBlack(const QImage &image)
{
    // A failed grab has a lit fraction of 0 as well, so without the null check it would pass for
    // black.
    return !image.isNull() && litFraction(image) < 0.01;
}

static bool waitFor(QWidget *widget, int timeoutMs, bool (*done)(const QImage &))
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        // The test comes before the time check, so at least one grab is judged even with a
        // time-out of 0.
        if (done(grab(widget)))
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

bool waitForPicture(QWidget *widget, int timeoutMs)
{
    return waitFor(widget, timeoutMs, [](const QImage &i) { return litFraction(i) > 0.2; });
}

bool waitForBlack(QWidget *widget, int timeoutMs)
{
    return waitFor(widget, timeoutMs, [](const QImage &i) { return isBlack(i); });
}

double difference(const QImage &a, const QImage &b)
{
    // Images that cannot be compared get 255, the largest difference there is, so they never look
    // alike.
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col])) +
                   qAbs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Three channels count per pixel: two images of 2x1 that differ by 30 in the red of one pixel
    // give 30 / 6 = 5.
    return sum / (3.0 * x.width() * x.height());
}

} // namespace Pixels
