// How fast and how reliably SheetFinder finds the calibration sheet, on one core:
//   quillmera-sheet-bench [--views N] [--write RESULTS.md]
// Pictures are drawn by SheetView (the sheet as a camera sees it); the speed figures are for
// 1080p pictures, the robustness figures for random views of 720p and 1080p pictures.
#include "sheetfinder.h"
#include "sheetlayout.h"
#include "sheetview.h"
#include "syntheticview.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sched.h>
#include <vector>

namespace {

// Also the text by which the old section is found in the results file: after a change here, the
// section under the former heading would stay and a new one be added.
const char *const Heading = "## Finding the calibration sheet (quillmera-sheet-bench)";

// One camera position. The defaults show the whole A4 page upright: 297 mm at 2.9 pixels per mm is
// 861 of 1080 pixels, aimed at the page's middle.
struct View
{
    QSize size{1920, 1080};
    double pixelsPerMm = 2.9;
    QPointF aimMm{105, 148.5};
    double degrees = 0, tiltX = 0, tiltY = 0, sigma = 0, noise = 0;
};

// The view's page millimetres -> picture pixels: the aimed point at the picture's centre.
QTransform truth(const SheetLayout &layout, const View &v)
{
    // The offset from the aimed point to the page's centre is measured on the page, so it is
    // scaled and turned into the picture's axes first. Aimed 10 mm right of the centre at 2.9
    // pixels per mm, unturned, the shift is 29 pixels to the left.
    QTransform turn;
    turn.rotate(v.degrees);
    const QPointF shift = turn.map((layout.centreMm() - v.aimMm) * v.pixelsPerMm);
    // The view wants the page's height as a share of the picture's: 2.9 * 297 / 1080 is about 0.8.
    return SyntheticView::view(layout, v.size,
                               v.pixelsPerMm * layout.pageMm().height() / v.size.height(),
                               v.degrees, shift, v.tiltX, v.tiltY);
}

// The noise goes on after the blur, so it stays sharp from pixel to pixel as a sensor's does. A
// view without noise draws nothing from the generator.
QImage picture(const SheetLayout &layout, const View &v, std::mt19937 &random)
{
    SheetView::Scene scene;
    scene.size = v.size;
    scene.sheetToImage = truth(layout, v);
    scene.sigma = v.sigma;
    scene.supersample = 2;
    QImage grey = SheetView::render(layout, scene);
    if (v.noise > 0) {
        // A normal distribution needs a deviation above zero, hence the test before it.
        std::normal_distribution<double> normal(0, v.noise);
        for (int y = 0; y < grey.height(); ++y) {
            uchar *row = grey.scanLine(y);
            // The sum is held to 0 to 255 before it is stored, since a plain cast would wrap: 260
            // would turn into 4.
            for (int x = 0; x < grey.width(); ++x)
                row[x] = uchar(std::clamp(int(std::lround(row[x] + normal(random))), 0, 255));
        }
    }
    return grey;
}

// Takes its own copy, so sorting leaves the caller's order alone. An empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The nearest rank: of 5 values, 0.5 gives index 2, the middle one; of 100 values, 0.95 gives
    // 94.55 and so index 94. A p of 1 gives the largest.
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

struct Timing
{
    double first = 0, median = 0, max = 0;
};

// Needs at least one run. The result in found is that of the last run.
Timing time(const SheetFinder &finder, const QImage &grey, int runs, bool *found)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        *found = finder.find(grey).found;
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    Timing r;
    // Read before the sort, which would put the fastest run in front.
    r.first = ms.front();
    std::sort(ms.begin(), ms.end());
    r.median = ms[ms.size() / 2];
    r.max = ms.back();
    return r;
}

// Marks of one square all in the picture, or both squares whole with their paper: the finder is
// to find the sheet.
bool findable(const SheetLayout &layout, const QTransform &t, QSize size)
{
    // Two pixels are kept free along each side, so a mark that just touches the border does not
    // count as seen.
    const QRectF frame = QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2);
    const int squares = layout.squares().size();
    QVector<int> inFrame(squares, 0);
    // Half the mark plus 1 mm, so a strip of paper round it has to be in the picture too.
    const double half = layout.markerSizeMm() / 2 + 1;
    // The group is used as an index, so the groups must be numbered from 0 and stay below the
    // number of squares.
    for (const SheetLayout::Marker &m : layout.markers()) {
        const QRectF box(m.centre.x() - half, m.centre.y() - half, 2 * half, 2 * half);
        if (frame.contains(t.map(QPolygonF(box)).boundingRect()))
            ++inFrame[m.group];
    }
    // All three marks of one square are enough. The layout must have a square, since the largest
    // element of an empty list cannot be read.
    if (*std::max_element(inFrame.begin(), inFrame.end()) == 3)
        return true;
    for (const SheetLayout::SlantedSquare &s : layout.squares()) {
        // The paper counted with a square is 16 mm on each side: a side of 40 mm gives a box of 72
        // mm.
        const double reach = s.side / 2 + 16;
        const QRectF around(s.centre.x() - reach, s.centre.y() - reach, 2 * reach, 2 * reach);
        if (!frame.contains(t.map(QPolygonF(around)).boundingRect()))
            return false;
    }
    return true;
}

} // namespace

// Exit status: 0 when the goal is met, 1 when it is missed or the file cannot be written, 2 for a
// wrong command line. One generator serves the cases, the views and the pictures without the sheet
// in turn, so adding a draw early changes everything drawn later.
int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin as it is built.
    // Offscreen lets the bench run without a display; a platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    int views = 300;
    QString write;
    for (int i = 1; i < args.size(); ++i) {
        // An option that comes last without its value fails these tests and ends in the usage
        // text. A value that is no number reads as 0 views.
        if (args[i] == "--views" && i + 1 < args.size())
            views = args[++i].toInt();
        else if (args[i] == "--write" && i + 1 < args.size())
            write = args[++i];
        else {
            std::fprintf(stderr, "usage: quillmera-sheet-bench [--views N] [--write RESULTS.md]\n");
            return 2;
        }
    }
    // One core, as the focus program's analysis thread has.
    cpu_set_t one;
    // Holds this thread to the core it is on at the moment. Threads it starts later inherit the
    // restriction, those already running do not.
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    const SheetLayout layout = SheetLayout::a4();
    const SheetFinder finder(layout);
    // A fixed seed, so that runs can be compared with each other.
    std::mt19937 random(2026);
    QStringList out;
    out << Heading << ""
        << QStringLiteral(
               "Written by `bench/quillmera-sheet-bench --write bench/RESULTS.md` on %1; "
               "one core (pinned), %2, load average %3.")
               .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'"),
                    QSysInfo::prettyProductName())
               .arg([] {
                   // The line reads like "0.10 0.20 0.30 1/200 999"; the first three fields are
                   // the averages.
                   QFile f("/proc/loadavg");
                   return f.open(QIODevice::ReadOnly)
                              ? QString::fromLatin1(f.readLine()).section(' ', 0, 2)
                              : QStringLiteral("unknown");
               }())
        << ""
        << "Goal: the sheet found in at most 100 ms on a 1080p picture, on one core."
        << ""
        << "| 1080p picture | found | first call ms | median ms | max ms |"
        << "|---|---|---|---|---|";
    // For a blank case only the view's size is used; the picture is one even grey.
    struct Case
    {
        const char *name;
        View view;
        bool blank;
    };
    View wide;
    wide.sigma = 1;
    // At 12 pixels per mm the picture shows 160 x 90 mm, about four times the scale of the wide
    // view.
    View zoomed;
    zoomed.pixelsPerMm = 12;
    zoomed.aimMm = layout.squares().first().centre;
    zoomed.sigma = 2;
    zoomed.degrees = 3;
    View blurred = wide;
    blurred.sigma = 3;
    blurred.noise = 3;
    blurred.degrees = -5;
    blurred.tiltX = 0.06;
    // 128 x 72 mm round the star. Whether the sheet is found is printed for each case but does not
    // affect the exit status.
    View star;
    star.pixelsPerMm = 15;
    star.aimMm = layout.starCentreMm();
    const Case cases[] = {{"whole sheet (wide), sigma 1", wide, false},
                          {"whole sheet, sigma 3, noise 3, turned, tilted", blurred, false},
                          {"zoomed 4x onto a square, sigma 2", zoomed, false},
                          {"zoomed onto the star (no marks)", star, false},
                          {"blank wall", View(), true}};
    double worstMedian = 0;
    for (const Case &c : cases) {
        QImage grey;
        if (c.blank) {
            grey = QImage(c.view.size, QImage::Format_Grayscale8);
            grey.fill(60);
        } else {
            grey = picture(layout, c.view, random);
        }
        bool found = false;
        const Timing t = time(finder, grey, 30, &found);
        // The goal is judged on the slowest case's median, so a single slow run among the 30
        // cannot fail it.
        worstMedian = std::max(worstMedian, t.median);
        out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                   .arg(QString::fromLatin1(c.name), found ? "yes" : "no")
                   .arg(t.first, 0, 'f', 1)
                   .arg(t.median, 0, 'f', 1)
                   .arg(t.max, 0, 'f', 1);
    }

    // camera-sim draws a still view once, as a sensor sees it, and blurs every view in motion.
    out << ""
        << "camera-sim's pictures of the sheet (drawn once a view stands still, then copied; a "
           "view in motion is scaled from a sheet drawn once, then blurred):"
        << ""
        << "| picture | drawn at | sigma | full view ms (median of 5) | blur alone ms |"
        << "|---|---|---|---|---|";
    // The first pair is written out in full because the list's type is deduced from it.
    for (const auto &[size, supersample] :
         {std::pair{QSize(1280, 720), 3}, {QSize(1920, 1080), 2}}) {
        View v;
        v.size = size;
        // 660 mm across the picture at both sizes, so the same view is drawn: about 1.94 pixels
        // per mm at 720p and 2.91 at 1080p.
        v.pixelsPerMm = size.width() / 660.0;
        SheetView::Scene scene;
        scene.size = size;
        scene.sheetToImage = truth(layout, v);
        scene.sigma = 2;
        scene.supersample = supersample;
        std::vector<double> full, blur;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            // This time includes the blur, since the scene has a sigma. The second timing blurs
            // the finished picture once more to show that share by itself.
            QImage grey = SheetView::render(layout, scene);
            full.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            SheetView::blur(grey, scene.sigma);
            blur.push_back(t.nsecsElapsed() / 1e6);
        }
        out << QStringLiteral("| %1 x %2 | %3x | 2 px | %4 | %5 |")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(supersample)
                   .arg(percentile(full, 0.5), 0, 'f', 1)
                   .arg(percentile(blur, 0.5), 0, 'f', 1);
    }

    // Robustness: random views, 720p and 1080p, wide to zoomed.
    int findableViews = 0, foundRight = 0, wrong = 0, falseFinds = 0, others = 0;
    int regionsExpected = 0, regionsGiven = 0;
    std::vector<double> errors;
    std::uniform_real_distribution<double> uniform(0, 1);
    // One draw from the shared generator, from a up to but not including b.
    const auto between = [&](double a, double b) { return a + (b - a) * uniform(random); };
    for (int i = 0; i < views; ++i) {
        View v;
        v.size = uniform(random) < 0.5 ? QSize(1280, 720) : QSize(1920, 1080);
        const double wideScale = v.size.height() * 0.8 / 297; // the wide view frames the sheet
        // Drawn evenly in the logarithm, so that each doubling of the scale is equally likely.
        // Half the views lie below sqrt(0.7 * 6), about 2 times the wide scale; an even draw would
        // make most of them close-ups.
        v.pixelsPerMm = wideScale * std::exp(between(std::log(0.7), std::log(6.0)));
        v.aimMm = QPointF(between(20, 190), between(40, 260));
        v.degrees = between(-5, 5);
        v.tiltX = between(-0.08, 0.08);
        v.tiltY = between(-0.08, 0.08);
        v.sigma = between(0, 6);
        v.noise = between(0, 3);
        const QTransform t = truth(layout, v);
        const QImage grey = picture(layout, v, random);
        const SheetSighting s = finder.find(grey);
        // Expected by geometry alone: a view too blurred or noisy to find still counts as a miss.
        const bool expected = findable(layout, t, v.size);
        findableViews += expected;
        // A miss lowers the share found but is not a wrong sighting, so it does not fail the goal.
        if (!s.found) {
            if (expected && qEnvironmentVariableIsSet("SHEET_BENCH_VERBOSE"))
                std::fprintf(stderr,
                             "missed: module %.2f px sigma %.2f noise %.1f tilt %.3f %.3f / %d %d "
                             "%.2f %.1f %.1f %.2f\n",
                             v.pixelsPerMm * layout.markerModuleMm(), v.sigma, v.noise, v.tiltX,
                             v.tiltY, v.size.width(), v.size.height(), v.pixelsPerMm, v.aimMm.x(),
                             v.aimMm.y(), v.degrees);
            continue;
        }
        // Placement error at the marks wholly in the picture.
        double error = 0;
        const QRectF frame(QPointF(0, 0), v.size);
        const double half = layout.markerSizeMm() / 2;
        for (const SheetLayout::Marker &m : layout.markers()) {
            const QRectF box(m.centre.x() - half, m.centre.y() - half, 2 * half, 2 * half);
            if (frame.contains(t.map(QPolygonF(box)).boundingRect()))
                error =
                    std::max(error, QLineF(t.map(m.centre), s.sheetToImage.map(m.centre)).length());
        }
        int inPicture = 0;
        const QVector<QRectF> regions = layout.edgeRegionsMm();
        for (const QRectF &r : regions)
            inPicture += frame.adjusted(2, 2, -2, -2).contains(t.map(QPolygonF(r)).boundingRect());
        // Regions far from the marks seen may be left out; those given must hold their edge.
        bool regionsRight = true;
        // The sighting's two lists run in parallel: regionIndex names the layout region that each
        // rectangle in edgeRegions stands for.
        for (int k = 0; k < s.edgeRegions.size(); ++k) {
            const QPointF c = regions[s.regionIndex[k]].center();
            const QPointF n = layout.edgeNormal(s.regionIndex[k]);
            // The points 2 mm to either side of the edge's middle, placed by the true view, must
            // both lie in the region given. For a middle at (50, 80) and a normal of (1, 0) these
            // are (48, 80) and (52, 80). A sighting without regions passes.
            for (const double across : {-2.0, 2.0})
                regionsRight &= QRectF(s.edgeRegions[k]).contains(t.map(c + n * across));
        }
        // Counted in any view, whether or not the sheet was expected there, and a single one fails
        // the goal.
        if (!regionsRight) {
            ++wrong;
            if (qEnvironmentVariableIsSet("SHEET_BENCH_VERBOSE"))
                std::fprintf(
                    stderr,
                    "wrong: error %.2f regions %d marks %d size %dx%d scale %.2f aim %.0f,%.0f "
                    "deg %.1f tilt %.3f %.3f sigma %.1f\n",
                    error, regionsRight, s.markersFound, v.size.width(), v.size.height(),
                    v.pixelsPerMm, v.aimMm.x(), v.aimMm.y(), v.degrees, v.tiltX, v.tiltY, v.sigma);
        } else if (expected) {
            ++foundRight;
            // Both sums grow only for expected views found right, so the share of regions given is
            // not lowered by misses.
            regionsExpected += inPicture;
            regionsGiven += s.edgeRegions.size();
            // A square has three marks, so five come from at least two squares. Placements resting
            // on fewer marks are left out of the error figures.
            if (s.markersFound >= 5)
                errors.push_back(error);
        } else {
            ++others; // found from marks of several squares: fine when right
        }
    }
    // Pictures without the sheet.
    const int negatives = std::max(20, views / 5);
    for (int i = 0; i < negatives; ++i) {
        QImage grey(i % 2 ? QSize(1920, 1080) : QSize(1280, 720), QImage::Format_Grayscale8);
        grey.fill(int(between(30, 220)));
        QPainter p(&grey);
        // Blobs, bars and marks at random: edges and finder-like squares, no sheet.
        for (int k = 0; k < 40; ++k) {
            const double size = between(4, 120), x = between(0, grey.width()),
                         y = between(0, grey.height());
            const int shade = int(between(0, 255));
            if (k % 4 == 0) {
                // The outermost square goes first, as each later one is painted over it: 7, 5 and
                // 3 modules wide.
                const double m = size / 7;
                for (const auto &[half, colour] : {std::pair{3.5, 20}, {2.5, 230}, {1.5, 20}})
                    p.fillRect(QRectF(x - half * m, y - half * m, 2 * half * m, 2 * half * m),
                               QColor(colour, colour, colour));
            } else {
                p.fillRect(QRectF(x, y, size, size * between(0.1, 3)), QColor(shade, shade, shade));
            }
        }
        // The painter is ended before the finder reads the picture, so that all drawing is
        // complete.
        p.end();
        falseFinds += finder.find(grey).found;
    }

    // The arguments fill the places by number, not by position in the text: %7 stands before %5
    // but takes the last argument, the largest error.
    out << ""
        << QStringLiteral("Robustness over %1 random views (720p or 1080p; 0.7x to 6x the wide "
                          "view's scale; aimed anywhere on the page; turned up to 5 deg; tilted "
                          "up to 8 % each way; Gaussian blur sigma 0 to 6 px; noise 0 to 3 grey "
                          "levels) and %2 pictures without the sheet (blocks, bars, scattered "
                          "finder marks):")
               .arg(views)
               .arg(negatives)
        << ""
        << QStringLiteral(
               "- Views with all three marks of some square, or both squares, in the picture: "
               "%1; the "
               "sheet found in %2 of them (%3 %); where five marks or more were seen, the "
               "placement error at the marks wholly in the picture: 95 % within %4 px, at most "
               "%7 px; %5 of the %6 edge "
               "regions wholly in the picture given (those far from the marks seen are left out), "
               "each holding its edge.")
               .arg(findableViews)
               .arg(foundRight)
               .arg(findableViews ? 100.0 * foundRight / findableViews : 0, 0, 'f', 1)
               .arg(percentile(errors, 0.95), 0, 'f', 2)
               .arg(regionsGiven)
               .arg(regionsExpected)
               .arg(percentile(errors, 1.0), 0, 'f', 2)
        << QStringLiteral("- Found in the other views as well: %1.").arg(others)
        << QStringLiteral("- Wrong sightings (a region given off its edge): %1. False finds in "
                          "pictures without the sheet: %2 of %3.")
               .arg(wrong)
               .arg(falseFinds)
               .arg(negatives)
        << "";
    // The closing empty entry makes the text end in a newline. It is printed whether or not it is
    // also written to a file.
    const QString text = out.join('\n');
    std::fputs(qPrintable(text), stdout);
    if (!write.isEmpty()) {
        // This section replaces its earlier self and leaves the rest of the file alone.
        QFile file(write);
        // Stays empty when the file does not exist yet; the write below then creates it.
        QString all;
        if (file.open(QIODevice::ReadOnly))
            all = QString::fromUtf8(file.readAll());
        file.close();
        const int from = all.indexOf(QLatin1String(Heading));
        if (from >= 0) {
            // The section ends at the next heading of the same level; "###" does not match, since
            // a blank must follow the second sign. With from = 100 and to = 400, 301 characters
            // go, and the next heading moves up to 100. Without a next heading, everything to the
            // end goes.
            int to = all.indexOf(QLatin1String("\n## "), from + 1);
            all.remove(from, (to < 0 ? all.size() : to + 1) - from);
        }
        // The new section goes to the end of the file, wherever the old one stood. One or two
        // newlines are added so that a blank line comes before it.
        if (!all.isEmpty() && !all.endsWith("\n\n"))
            all += all.endsWith('\n') ? "\n" : "\n\n";
        all += text;
        // Opening for writing empties the file, so its old contents had to be read in full before
        // this.
        if (!file.open(QIODevice::WriteOnly) || file.write(all.toUtf8()) < 0) {
            std::fprintf(stderr, "quillmera-sheet-bench: cannot write %s\n", qPrintable(write));
            return 1;
        }
    }
    // The share found and the placement error are reported only; the status rests on time, wrong
    // sightings and false finds.
    const bool goalMet = worstMedian <= 100 && wrong == 0 && falseFinds == 0;
    return goalMet ? 0 : 1;
}
