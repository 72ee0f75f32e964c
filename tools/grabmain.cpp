// Reads pictures of X windows for the README screenshots:
//   quillmera-grab WINDOW OUT.png          the window's pixels (WINDOW 0: the whole screen)
//   quillmera-grab --locate RRGGBB WINDOW  prints "X Y", the centre of the top-most patch of
//                                          exactly that colour, in window coordinates
//   quillmera-grab --lit WINDOW            prints the share of pixels brighter than 40
//   quillmera-grab --watch MS WINDOW [REFERENCE.png [OUT.png]]
//                                          grabs the window for MS milliseconds and prints
//                                          "grabs N changed C lit-min A lit-max B" (C: grabs
//                                          that differ from the one before; lit: the window's
//                                          middle, where a video picture is) and, with a
//                                          reference, " reference D", the last grab's mean
//                                          difference from it in the middle; OUT.png keeps the
//                                          last grab
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <cstdio>
#include <cstdlib>

namespace {

QImage grab(const QString &window, bool *ok)
{
    const WId id = window.toULongLong(ok, 0);
    if (!*ok)
        return {};
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(id).toImage().convertToFormat(
        QImage::Format_RGB32);
    *ok = !image.isNull();
    return image;
}

// Flood fill from the first pixel of the colour met row by row from the top.
bool locate(const QImage &image, QRgb colour, QPoint *centre)
{
    const int w = image.width(), h = image.height();
    QVector<bool> seen(w * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if ((image.pixel(x, y) | 0xff000000) != colour || seen[y * w + x])
                continue;
            QRect box(x, y, 1, 1);
            qint64 count = 0;
            QVector<QPoint> todo{{x, y}};
            seen[y * w + x] = true;
            while (!todo.isEmpty()) {
                const QPoint p = todo.takeLast();
                box |= QRect(p, QSize(1, 1));
                ++count;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h ||
                        seen[q.y() * w + q.x()] || (image.pixel(q) | 0xff000000) != colour)
                        continue;
                    seen[q.y() * w + q.x()] = true;
                    todo << q;
                }
            }
            // Ignore specks: a control is at least a few pixels both ways.
            if (count >= 50 && box.width() >= 8 && box.height() >= 8) {
                *centre = box.center();
                return true;
            }
        }
    return false;
}

int usage()
{
    std::fprintf(stderr, "usage: quillmera-grab WINDOW OUT.png | --locate RRGGBB WINDOW | "
                         "--lit WINDOW | --watch MS WINDOW [REFERENCE.png [OUT.png]]\n");
    return 2;
}

QImage middle(const QImage &image)
{
    return image.copy(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
}

double litShare(const QImage &image)
{
    if (image.width() * image.height() == 0)
        return 0;
    qint64 lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            lit += qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 40;
        }
    return double(lit) / (double(image.width()) * image.height());
}

// Pixels of which a channel moved by more than 30: a running clock changes a few hundred.
qint64 changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::abs(qRed(p) - qRed(q)) > 30 || std::abs(qGreen(p) - qGreen(q)) > 30 ||
                       std::abs(qBlue(p) - qBlue(q)) > 30;
        }
    return changed;
}

double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.width() * a.height() == 0)
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return double(sum) / (3.0 * a.width() * a.height());
}

int watch(int ms, const QString &window, const QString &reference, const QString &out)
{
    QElapsedTimer timer;
    timer.start();
    QImage previous, last;
    int grabs = 0, changed = 0;
    double litMin = 1, litMax = 0;
    do {
        bool ok = false;
        last = grab(window, &ok);
        if (!ok) {
            std::fprintf(stderr, "quillmera-grab: cannot read window %s\n", qPrintable(window));
            return 1;
        }
        ++grabs;
        if (!previous.isNull() && changedPixels(previous, last) >= 50)
            ++changed;
        const double lit = litShare(middle(last));
        litMin = qMin(litMin, lit);
        litMax = qMax(litMax, lit);
        previous = last;
        QThread::msleep(100);
    } while (timer.elapsed() < ms);
    std::printf("grabs %d changed %d lit-min %.3f lit-max %.3f", grabs, changed, litMin, litMax);
    if (!reference.isEmpty()) {
        const QImage before(reference);
        std::printf(
            " reference %.1f",
            meanDifference(middle(before.convertToFormat(QImage::Format_RGB32)), middle(last)));
    }
    std::printf("\n");
    if (!out.isEmpty() && !last.save(out, "PNG")) {
        std::fprintf(stderr, "quillmera-grab: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool ok = false;

    if (args.size() == 3 && args.at(0) == QLatin1String("--locate")) {
        const QRgb colour = args.at(1).toUInt(&ok, 16) | 0xff000000;
        if (!ok)
            return usage();
        const QImage image = grab(args.at(2), &ok);
        QPoint centre;
        if (!ok || !locate(image, colour, &centre)) {
            std::fprintf(stderr, "quillmera-grab: no patch of #%s in window %s\n",
                         qPrintable(args.at(1)), qPrintable(args.at(2)));
            return 1;
        }
        std::printf("%d %d\n", centre.x(), centre.y());
        return 0;
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("--lit")) {
        const QImage image = grab(args.at(1), &ok);
        if (!ok || image.width() * image.height() == 0) {
            std::fprintf(stderr, "quillmera-grab: cannot read window %s\n", qPrintable(args.at(1)));
            return 1;
        }
        qint64 lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                lit += qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 40;
            }
        std::printf("%.3f\n", double(lit) / (double(image.width()) * image.height()));
        return 0;
    }
    if (args.size() >= 3 && args.size() <= 5 && args.at(0) == QLatin1String("--watch")) {
        const int ms = args.at(1).toInt(&ok);
        if (!ok)
            return usage();
        return watch(ms, args.at(2), args.value(3), args.value(4));
    }
    if (args.size() == 2 && !args.at(0).startsWith(QLatin1String("--"))) {
        const QImage image = grab(args.at(0), &ok);
        if (!ok || !image.save(args.at(1), "PNG")) {
            std::fprintf(stderr, "quillmera-grab: cannot grab window %s into %s\n",
                         qPrintable(args.at(0)), qPrintable(args.at(1)));
            return 1;
        }
        return 0;
    }
    return usage();
}
