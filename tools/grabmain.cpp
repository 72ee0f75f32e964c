// Reads pictures of X windows for the README screenshots:
//   quillmera-grab WINDOW OUT.png          the window's pixels (WINDOW 0: the whole screen)
//   quillmera-grab --locate RRGGBB WINDOW  prints "X Y", the centre of the top-most patch of
//                                          exactly that colour, in window coordinates
//   quillmera-grab --lit WINDOW            prints the share of pixels brighter than 40
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QVector>
#include <cstdio>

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
                         "--lit WINDOW\n");
    return 2;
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
