// The build's sheet drawn into pictures as a camera would see it (SyntheticView: each pixel the
// mean over its square, blurred by a known point spread, lit unevenly, with noise), found again
// by SheetFinder; and pictures without the sheet, where it must say so.
#include "sheetfinder.h"
#include "sheetlayout.h"
#include "sheetpainter.h"
#include "syntheticview.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>
#include <cmath>
#include <random>

namespace {

struct View
{
    QSize size{1920, 1080};
    double height = 0.5; // the page's height over the picture's
    QPointF aimMm;       // page point at the picture's centre, from the page's centre
    double degrees = 0;
    double tiltX = 0, tiltY = 0; // keystone: relative widening of the right / bottom side
    double blur = 1;             // Gaussian sigma, or a disc's radius, pixels
    bool disc = false;
    double noise = 0;          // grey levels
    double lightRight = 0;     // uneven light: relative change to the picture's right
    bool letter = false;       // the sheet printed on US Letter
    bool letterFinder = false; // the finder made for US Letter
};

SyntheticView::Sheet sheetIn(const View &v)
{
    SyntheticView::Sheet s;
    s.layout = v.letter ? SheetLayout::letter() : SheetLayout::a4();
    const double scale = v.height * v.size.height() / s.layout.pageMm().height();
    s.sheetToImage = SyntheticView::view(s.layout, v.size, v.height, v.degrees, -v.aimMm * scale,
                                         v.tiltX, v.tiltY);
    return s;
}

SyntheticView::Scene sceneOf(const View &v)
{
    SyntheticView::Scene scene;
    scene.size = v.size;
    scene.sheets = {sheetIn(v)};
    scene.blur = v.disc ? SyntheticView::Blur::Disc : SyntheticView::Blur::Gaussian;
    scene.blurSize = v.blur;
    scene.noise = v.noise;
    scene.lightRight = v.lightRight;
    return scene;
}

// The test chart camera-sim showed before it showed the sheet: numbered grid, colour bars,
// a star and circles; many edges and blobs, no finder marks.
QImage oldChart(QSize size)
{
    QImage chart(size, QImage::Format_RGB32);
    chart.fill(QColor(128, 128, 128));
    QPainter p(&chart);
    p.setRenderHint(QPainter::Antialiasing);
    const int cw = size.width(), ch = size.height(), cell = ch / 12;
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(std::max(6, cell / 7));
    p.setFont(small);
    for (int gy = 0; gy * cell < ch; ++gy)
        for (int gx = 0; gx * cell < cw; ++gx) {
            const QRect r(gx * cell, gy * cell, cell, cell);
            p.fillRect(r, (gx + gy) % 2 ? QColor(118, 118, 118) : QColor(138, 138, 138));
            p.setPen(QColor(200, 200, 200));
            p.drawText(r.adjusted(cell / 20, cell / 20, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("%1%2").arg(QChar('A' + gy % 26)).arg(gx + 1));
        }
    p.setPen(QPen(QColor(230, 230, 230), 2));
    for (int x = 0; x <= cw; x += cell)
        p.drawLine(x, 0, x, ch);
    for (int y = 0; y <= ch; y += cell)
        p.drawLine(0, y, cw, y);
    const QColor bars[] = {Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                           Qt::magenta, Qt::red,    Qt::blue, Qt::black};
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRect(i * cw / 8, cell, cw / 8, cell), bars[i]);
    const QPointF centre(cw / 2.0, ch / 2.0);
    const double radius = ch * 0.26;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(Qt::black);
    for (int i = 0; i < 36; ++i) {
        const double a0 = 2 * M_PI * i / 36, a1 = 2 * M_PI * (i + 0.5) / 36;
        QPainterPath wedge(centre);
        wedge.lineTo(centre + radius * QPointF(std::cos(a0), std::sin(a0)));
        wedge.lineTo(centre + radius * QPointF(std::cos(a1), std::sin(a1)));
        wedge.closeSubpath();
        p.drawPath(wedge);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 6));
    for (const QPointF c : {QPointF(ch * 0.18, ch / 2.0), QPointF(cw - ch * 0.18, ch / 2.0)})
        p.drawEllipse(c, ch * 0.12, ch * 0.12);
    p.end();
    return chart.convertToFormat(QImage::Format_Grayscale8);
}

// Finder marks of the sheet's size scattered at random, none in the sheet's arrangement.
QImage scatteredMarks(QSize size, double module, unsigned seed)
{
    QImage grey(size, QImage::Format_Grayscale8);
    grey.fill(220);
    QPainter p(&grey);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(4 * module, size.width() - 4 * module),
        y(4 * module, size.height() - 4 * module);
    for (int i = 0; i < 5; ++i) {
        const QPointF c(x(random), y(random));
        for (const auto &[half, colour] : {std::pair{3.5, 20}, {2.5, 220}, {1.5, 20}})
            p.fillRect(QRectF(c.x() - half * module, c.y() - half * module, 2 * half * module,
                              2 * half * module),
                       QColor(colour, colour, colour));
    }
    p.end();
    return grey;
}

void addNoise(QImage &grey, double sigma, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, sigma);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = uchar(std::clamp(int(std::lround(row[x] + normal(random))), 0, 255));
    }
}

// The sheet's finder marks where the layout has them, and nothing else of it: no squares.
QImage marksAlone(const View &v)
{
    const SyntheticView::Sheet s = sheetIn(v);
    QImage grey(v.size, QImage::Format_Grayscale8);
    grey.fill(225);
    QPainter p(&grey);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(s.sheetToImage);
    const double m = s.layout.markerModuleMm();
    for (const SheetLayout::Marker &mark : s.layout.markers())
        for (const auto &[half, colour] : {std::pair{3.5, 20}, {2.5, 225}, {1.5, 20}})
            p.fillRect(QRectF(mark.centre.x() - half * m, mark.centre.y() - half * m, 2 * half * m,
                              2 * half * m),
                       QColor(colour, colour, colour));
    return grey;
}

} // namespace

Q_DECLARE_METATYPE(View)

class TestSheetFinder : public QObject
{
    Q_OBJECT
private slots:
    void layoutKeepsClear_data();
    void layoutKeepsClear();
    void findsTheSheet_data();
    void findsTheSheet();
    void onlyRegionsNearTheMarks();
    void twoSheets_data();
    void twoSheets();
    void noSheet_data();
    void noSheet();
};

void TestSheetFinder::layoutKeepsClear_data()
{
    QTest::addColumn<bool>("letter");
    QTest::newRow("a4") << false;
    QTest::newRow("letter") << true;
}

// Marks inside the printable page, clear of each other and of the squares; each region holds
// exactly one side of its square, and around it, as far as a blur of sigma 8 pixels reaches at
// half a 1080p picture's height, no ink but its own square's. The band measured is the same on
// both papers about the page's centre, within a 16:9 picture's height when the page's width
// fills it.
void TestSheetFinder::layoutKeepsClear()
{
    QFETCH(bool, letter);
    const SheetLayout layout = letter ? SheetLayout::letter() : SheetLayout::a4();
    const SheetLayout other = letter ? SheetLayout::a4() : SheetLayout::letter();
    const QRectF printable = QRectF(QPointF(0, 0), layout.pageMm()).adjusted(6, 6, -6, -6);
    const auto markBox = [&](const SheetLayout::Marker &m) {
        const double half = layout.markerSizeMm() / 2;
        return QRectF(m.centre.x() - half, m.centre.y() - half, 2 * half, 2 * half);
    };
    const QVector<SheetLayout::Marker> marks = layout.markers();
    const QVector<QRectF> regions = layout.edgeRegionsMm();
    QCOMPARE(marks.size(), 6);
    QCOMPARE(regions.size(), 8);
    const QPointF shift = other.centreMm() - layout.centreMm();
    for (int i = 0; i < marks.size(); ++i) {
        QVERIFY2(printable.contains(markBox(marks[i])), qPrintable(QString::number(i)));
        QCOMPARE(other.markers()[i].centre, marks[i].centre + shift);
        for (int j = i + 1; j < marks.size(); ++j)
            QVERIFY(!markBox(marks[i]).adjusted(-2, -2, 2, 2).intersects(markBox(marks[j])));
    }
    for (int i = 0; i < regions.size(); ++i)
        QCOMPARE(other.edgeRegionsMm()[i], regions[i].translated(shift));
    const double band = layout.pageMm().width() * 9 / 16 / 2;
    const QRectF inBand(layout.centreMm() - QPointF(layout.pageMm().width() / 2, band),
                        QSizeF(layout.pageMm().width(), 2 * band));
    for (const SheetLayout::Marker &m : marks)
        QVERIFY(inBand.contains(markBox(m)));
    for (const QRectF &r : regions)
        QVERIFY(inBand.contains(r));
    for (const QRectF &code : layout.paperCodeSlotsMm())
        QVERIFY(inBand.contains(code));

    // The page drawn at 4 pixels a millimetre: around each region nothing but paper and its own
    // square's ink, and across its middle one crossing from ink to paper.
    const double ppm = 4;
    QImage page((layout.pageMm() * ppm).toSize(), QImage::Format_Grayscale8);
    page.fill(255);
    {
        QPainter p(&page);
        SheetPainter::paint(p, layout, QRectF(QPointF(0, 0), layout.pageMm() * ppm));
    }
    const QVector<SheetLayout::SlantedSquare> squares = layout.squares();
    for (int i = 0; i < regions.size(); ++i) {
        const SheetLayout::SlantedSquare &s = squares[SheetLayout::squareOfRegion(i)];
        QTransform turn;
        turn.translate(s.centre.x(), s.centre.y());
        turn.rotate(s.degrees);
        QPainterPath square;
        square.addRect(-s.side / 2 - 0.3, -s.side / 2 - 0.3, s.side + 0.6, s.side + 0.6);
        const QPainterPath inked = turn.map(square);
        const QRectF clear = regions[i].adjusted(
            -SheetLayout::regionClearanceMm(), -SheetLayout::regionClearanceMm(),
            SheetLayout::regionClearanceMm(), SheetLayout::regionClearanceMm());
        for (double y = clear.top(); y < clear.bottom(); y += 0.5)
            for (double x = clear.left(); x < clear.right(); x += 0.5) {
                if (inked.contains(QPointF(x, y)))
                    continue;
                const int px = int(x * ppm), py = int(y * ppm);
                QVERIFY2(
                    page.pixelColor(px, py).value() > 250,
                    qPrintable(
                        QStringLiteral("ink at %1, %2 mm near region %3").arg(x).arg(y).arg(i)));
            }
        const QPointF n = layout.edgeNormal(i);
        QVERIFY(inked.contains(regions[i].center() - n * 2.5));
        QVERIFY(!inked.contains(regions[i].center() + n * 2.5));
    }
}

void TestSheetFinder::findsTheSheet_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<int>("minRegions"); // regions the sighting must give at least
    QTest::addColumn<QString>("paper");  // the paper read, or empty where the code is not read

    const auto row = [](const char *name, View v, int minRegions, const char *paper = "A4") {
        QTest::newRow(name) << v << minRegions << QString::fromLatin1(paper);
    };
    View v;
    v.size = QSize(1280, 720);
    v.height = 0.8; // camera-sim's wide view
    v.blur = 2;
    row("camera-sim's wide view, 720p, sigma 2", v, 8);
    v.letter = true;
    row("the same on US Letter", v, 8, "Letter");
    v.letterFinder = true;
    row("US Letter, found by a Letter build", v, 8, "Letter");
    v.letter = false;
    row("A4, found by a Letter build", v, 8);
    v = View();
    row("half the height, sigma 1", v, 8);
    v.blur = 3;
    v.degrees = 3;
    v.noise = 2;
    row("half the height, sigma 3, turned, noise 2", v, 8);
    v = View();
    v.blur = 6;
    row("half the height, sigma 6", v, 8);
    v.blur = 8;
    v.noise = 2;
    v.lightRight = 0.2;
    row("half the height, sigma 8, noise, uneven light", v, 8);
    v = View();
    v.blur = 5;
    v.disc = true;
    row("half the height, a defocus disc of radius 5", v, 8);
    v = View();
    v.height = 0.25;
    row("a quarter of the height, sigma 1", v, 8);
    v.blur = 2;
    v.noise = 2;
    row("a quarter of the height, sigma 2, noise 2", v, 8);
    v = View();
    v.height = 1.0;
    v.blur = 2;
    v.tiltX = 0.06;
    row("the page's height filling the picture's, tilted", v, 8);
    v = View();
    v.height = 1920.0 / 210 * 297 / 1080; // the page's width filling the picture's
    v.blur = 2.5;
    v.tiltY = -0.05;
    row("the page's width filling the picture", v, 8);
    v = View();
    v.size = QSize(1280, 720);
    v.height = 0.8 * 2.4; // camera-sim zoomed in 2.4x
    v.blur = 2;
    row("camera-sim zoomed in 2.4x", v, 8);
    v = View();
    v.height = 3.2;
    v.aimMm = QPointF(-52, 0);
    v.degrees = -4;
    v.blur = 3;
    row("zoomed onto the left square", v, 4);
    v.aimMm = QPointF(52, 0);
    v.degrees = 4;
    v.tiltX = 0.05;
    v.noise = 2;
    row("zoomed onto the right square, tilted", v, 4);
    v = View();
    v.aimMm = QPointF(-80, 0);
    v.height = 1.2;
    row("the right square out of the picture", v, 4);
    v = View();
    v.degrees = -6;
    v.tiltY = 0.08;
    v.lightRight = -0.3;
    v.blur = 1.5;
    v.noise = 3;
    row("turned -6 degrees, tilted, lit from the left, noise 3", v, 8);
}

// The sheet found where the picture has it: placed to a fraction of a pixel where marks place
// it (a pixel or two from the squares alone), every region given that the marks placing it make
// sure of, each holding its edge with flat area on both sides, its scale right, the paper read.
void TestSheetFinder::findsTheSheet()
{
    QFETCH(View, view);
    QFETCH(int, minRegions);
    QFETCH(QString, paper);
    const SyntheticView::Scene scene = sceneOf(view);
    const SyntheticView::Sheet sheet = scene.sheets.first();
    const SheetLayout &layout = sheet.layout;
    const QTransform real = sheet.sheetToImage;
    const QImage grey = SyntheticView::render(scene);
    const SheetSighting s =
        SheetFinder(view.letterFinder ? SheetLayout::letter() : SheetLayout::a4()).find(grey);
    QVERIFY(s.found);
    QVERIFY(!s.otherSheetInView);
    QCOMPARE(s.paper, paper);
    QCOMPARE(s.edgeRegions.size(), s.edgeOutlines.size());
    QCOMPARE(s.edgeRegions.size(), s.pixelsPerMm.size());
    QCOMPARE(s.edgeRegions.size(), s.regionIndex.size());
    QVERIFY2(s.edgeRegions.size() >= minRegions,
             qPrintable(QStringLiteral("%1 regions (%2 cut, %3 too small)")
                            .arg(s.edgeRegions.size())
                            .arg(s.regionsCut)
                            .arg(s.regionsTooSmall)));

    // Where the paper is read, the transform is in its own millimetres; else in the finder's.
    const QRectF frame(QPointF(0, 0), view.size);
    const SheetLayout finderLayout = view.letterFinder ? SheetLayout::letter() : SheetLayout::a4();
    const QPointF toSighting =
        (s.paper.isEmpty() ? finderLayout.centreMm() : layout.centreMm()) - layout.centreMm();
    const double tolerance = s.bySquares ? 2.0 : 0.5;
    // Judged where it is meant to be exact: at the marks of the squares whose regions it gives
    // (from fewer than five marks it is the one square's own), or where the squares alone placed
    // the sheet, at their centres.
    QVector<QPointF> checks;
    for (int k = 0; k < s.regionIndex.size(); ++k) {
        const int square = SheetLayout::squareOfRegion(s.regionIndex[k]);
        if (s.bySquares) {
            checks.append(layout.squares()[square].centre);
            continue;
        }
        for (const SheetLayout::Marker &m : layout.markers())
            if (m.group == square || s.markersFound >= 5)
                checks.append(m.centre);
    }
    for (const QPointF &mm : checks) {
        const QPointF expected = real.map(mm);
        if (!frame.adjusted(20, 20, -20, -20).contains(expected))
            continue;
        const double off = QLineF(expected, s.sheetToImage.map(mm + toSighting)).length();
        QVERIFY2(
            off < tolerance,
            qPrintable(
                QStringLiteral("%1, %2 mm placed %3 px off").arg(mm.x()).arg(mm.y()).arg(off)));
    }

    const QVector<QRectF> regions = layout.edgeRegionsMm();
    for (int k = 0; k < s.edgeRegions.size(); ++k) {
        const int i = s.regionIndex[k];
        const QRect r = s.edgeRegions[k];
        QVERIFY(QRect(QPoint(0, 0), view.size).contains(r));
        QVERIFY(std::min(r.width(), r.height()) >= 16);
        // The edge runs through the region with paper and ink on both sides for its whole
        // length: a quarter of the region's width across from the edge either way.
        const QPointF c = regions[i].center(), n = layout.edgeNormal(i), u(-n.y(), n.x());
        const bool acrossIsWidth = i % 4 < 2;
        const double regionAcross = acrossIsWidth ? r.width() : r.height();
        const double along = (acrossIsWidth ? regions[i].height() : regions[i].width()) / 2;
        const double ppm = QLineF(real.map(c), real.map(c + n)).length();
        for (const double a : {-0.6, 0.0, 0.6})
            for (const double across : {-0.25, 0.0, 0.25}) {
                const QPointF p = real.map(c + u * a * std::min(along, r.height() / ppm / 2) +
                                           n * across * regionAcross / ppm);
                QVERIFY2(QRectF(r).adjusted(1, 1, -1, -1).contains(p),
                         qPrintable(QStringLiteral("region %1 misses its edge").arg(i)));
            }
        const double expectedScale = QLineF(real.map(c - n * 0.5), real.map(c + n * 0.5)).length();
        // Fewer than five marks fix an affine transform only, which misses some of a tilt's scale
        // change; a square alone fixes its own scale to a few per cent.
        const double scaleTolerance = s.markersFound >= 5 && !s.bySquares ? 0.01 : 0.04;
        QVERIFY2(std::abs(s.pixelsPerMm[k] / expectedScale - 1) < scaleTolerance,
                 qPrintable(QStringLiteral("region %1: %2 px/mm, truly %3")
                                .arg(i)
                                .arg(s.pixelsPerMm[k])
                                .arg(expectedScale)));
    }
}

// Regions are given only near the marks that placed them: four marks, two of each square, fix
// the perspective without a mark to spare, sure about the squares' inner sides only.
void TestSheetFinder::onlyRegionsNearTheMarks()
{
    View v;
    v.height = 1920.0 / 186 * 297 / 1080; // the outer marks just out of the picture
    v.tiltX = 0.08;
    v.blur = 1.5;
    SyntheticView::Scene scene = sceneOf(v);
    // The squares too faint for their outline to be taken alone: only the marks place them.
    scene.ink = 0.5;
    const QImage grey = SyntheticView::render(scene);
    const SheetSighting s = SheetFinder(SheetLayout::a4()).find(grey);
    QVERIFY(s.found);
    QVERIFY2(
        s.markersFound == 4,
        qPrintable(
            QStringLiteral("%1 marks, %2 regions").arg(s.markersFound).arg(s.edgeRegions.size())));
    QVERIFY(!s.bySquares);
    for (const int i : s.regionIndex)
        QVERIFY2(i % 4 != 0 || SheetLayout::squareOfRegion(i) != 0, "the left square's left side");
    for (const int i : s.regionIndex)
        QVERIFY2(i % 4 != 1 || SheetLayout::squareOfRegion(i) != 1,
                 "the right square's right side");
}

void TestSheetFinder::twoSheets_data()
{
    QTest::addColumn<double>("secondHeight");
    QTest::addColumn<QPointF>("firstAt"); // picture pixels from the centre
    QTest::addColumn<QPointF>("secondAt");
    QTest::addColumn<int>("measured"); // which of the two is measured
    QTest::newRow("a smaller one beside") << 0.3 << QPointF(-400, 0) << QPointF(520, 100) << 0;
    QTest::newRow("a larger one beside") << 0.55 << QPointF(-560, 0) << QPointF(430, 0) << 1;
    QTest::newRow("two alike, the second nearer the centre")
        << 0.45 << QPointF(-620, 0) << QPointF(330, 0) << 1;
}

// Two sheets in view: the larger is measured, else the one nearer the centre, and the sighting
// says another is in view.
void TestSheetFinder::twoSheets()
{
    QFETCH(double, secondHeight);
    QFETCH(QPointF, firstAt);
    QFETCH(QPointF, secondAt);
    QFETCH(int, measured);
    SyntheticView::Scene scene;
    const SheetLayout layout = SheetLayout::a4();
    for (const auto &[height, at] : {std::pair{0.45, firstAt}, {secondHeight, secondAt}}) {
        SyntheticView::Sheet s;
        s.layout = layout;
        s.sheetToImage = SyntheticView::view(layout, scene.size, height, 0, at);
        scene.sheets.append(s);
    }
    scene.blurSize = 1.5;
    const QImage grey = SyntheticView::render(scene);
    const SheetSighting s = SheetFinder(layout).find(grey);
    QVERIFY(s.found);
    QVERIFY(s.otherSheetInView);
    const QPointF expected = scene.sheets[measured].sheetToImage.map(layout.centreMm());
    QVERIFY2(QLineF(s.sheetToImage.map(layout.centreMm()), expected).length() < 2,
             qPrintable(QStringLiteral("measured the sheet at %1, %2")
                            .arg(s.sheetToImage.map(layout.centreMm()).x())
                            .arg(s.sheetToImage.map(layout.centreMm()).y())));
    QVERIFY(s.edgeRegions.size() >= 8);
}

void TestSheetFinder::noSheet_data()
{
    QTest::addColumn<QImage>("grey");
    QImage wall(1920, 1080, QImage::Format_Grayscale8);
    wall.fill(60);
    QTest::newRow("blank wall") << wall;
    QImage noise = wall;
    addNoise(noise, 60, 3);
    QTest::newRow("noise") << noise;
    QTest::newRow("old test chart") << oldChart(QSize(1280, 720));
    QTest::newRow("old test chart 1080p") << oldChart(QSize(1920, 1080));
    QTest::newRow("finder marks, scattered") << scatteredMarks(QSize(1280, 720), 5, 1);
    QTest::newRow("finder marks, scattered, large") << scatteredMarks(QSize(1920, 1080), 12, 2);
    QTest::newRow("a wall of mark-like squares")
        << SyntheticView::markLikeWall(QSize(1280, 720), 2.5);
    // Large ones, turned: the sheet's marks lie on a grid of such tiles at the right scale.
    QTest::newRow("a wall of large mark-like squares, turned")
        << SyntheticView::markLikeWall(QSize(1920, 1080), 16, 2, true);
    View v;
    v.height = 0.7;
    QTest::newRow("the sheet's marks alone, without its squares") << marksAlone(v);
    // The sheet with black tape along a square's side: the edges there are not the sheet's.
    v = View();
    v.height = 0.7;
    {
        const SyntheticView::Scene scene = sceneOf(v);
        QImage taped = SyntheticView::render(scene);
        const SyntheticView::Sheet &sheet = scene.sheets.first();
        const SheetLayout::SlantedSquare square = sheet.layout.squares().first();
        QPainter p(&taped);
        p.setTransform(sheet.sheetToImage);
        p.fillRect(QRectF(square.centre.x() - square.side / 2 - 30, square.centre.y() - 15, 32, 30),
                   QColor(20, 20, 20));
        p.end();
        QTest::newRow("the sheet with tape along a square's side") << taped;
    }
    // The sheet zoomed onto its star: a sheet, but nothing to place it by.
    v = View();
    v.height = 5;
    v.aimMm = QPointF(0, -86);
    QTest::newRow("the sheet's star alone") << SyntheticView::render(sceneOf(v));
    QImage empty;
    QTest::newRow("no picture") << empty;
}

void TestSheetFinder::noSheet()
{
    QFETCH(QImage, grey);
    const SheetSighting s = SheetFinder(SheetLayout::a4()).find(grey);
    QVERIFY(!s.found);
    QVERIFY(s.edgeRegions.isEmpty());
}

QTEST_MAIN(TestSheetFinder)
#include "tst_sheetfinder.moc"
