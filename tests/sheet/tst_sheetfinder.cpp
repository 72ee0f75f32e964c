// The sheet drawn by SheetPainter into pictures as a camera would see it, found again by
// SheetFinder; and pictures without the sheet, where it must say so.
#include "sheetfinder.h"
#include "sheetlayout.h"
#include "sheetpainter.h"
#include "sheetview.h"

#include <QPainter>
#include <QPainterPath>
#include <QtTest>
#include <cmath>
#include <random>

namespace {

struct View
{
    QSize size{1280, 720};
    double pixelsPerMm = 1.94; // camera-sim's wide view of the sheet at 720p
    QPointF aimMm{-1, -1};     // page point at the picture's centre; negative: the page centre
    QPointF shift;             // picture pixels
    double degrees = 0;
    double tiltX = 0, tiltY = 0; // keystone: relative widening of the right / bottom side
    double sigma = 0;
    double noise = 0; // standard deviation, grey levels
    bool letter = false;
};

// Page millimetres to picture pixels for a view: a similarity, then a keystone made by moving
// the page's corners, which is a true perspective transform.
QTransform truth(const SheetLayout &layout, const View &v)
{
    const QPointF aim = v.aimMm.x() < 0 ? layout.centreMm() : v.aimMm;
    QTransform similar;
    similar.translate(v.size.width() / 2.0 + v.shift.x(), v.size.height() / 2.0 + v.shift.y());
    similar.rotate(v.degrees);
    similar.scale(v.pixelsPerMm, v.pixelsPerMm);
    similar.translate(-aim.x(), -aim.y());
    const QRectF page(QPointF(0, 0), layout.pageMm());
    QPolygonF corners = similar.map(QPolygonF(page));
    corners.removeLast();
    const QPointF c = similar.map(layout.centreMm());
    for (QPointF &p : corners) {
        const QPointF d = p - c;
        const double sideX = d.x() > 0 ? 1 : -1, sideY = d.y() > 0 ? 1 : -1;
        p = c + QPointF(d.x() * (1 + v.tiltY * sideY), d.y() * (1 + v.tiltX * sideX));
    }
    QPolygonF pageQuad(page);
    pageQuad.removeLast();
    QTransform t;
    if (!QTransform::quadToQuad(pageQuad, corners, t))
        qFatal("no transform for the test's view");
    return t;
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

QImage picture(const SheetLayout &layout, const View &v)
{
    SheetView::Scene scene;
    scene.size = v.size;
    scene.sheetToImage = truth(layout, v);
    scene.sigma = v.sigma;
    scene.supersample = 2;
    QImage grey = SheetView::render(layout, scene);
    if (v.noise > 0)
        addNoise(grey, v.noise, 7);
    return grey;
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
    void noSheet_data();
    void noSheet();
};

void TestSheetFinder::layoutKeepsClear_data()
{
    QTest::addColumn<bool>("letter");
    QTest::newRow("a4") << false;
    QTest::newRow("letter") << true;
}

// Marks inside the printable page, clear of each other, of the squares and of the regions;
// each region holds exactly one side of its square.
void TestSheetFinder::layoutKeepsClear()
{
    QFETCH(bool, letter);
    const SheetLayout layout = letter ? SheetLayout::letter() : SheetLayout::a4();
    const QRectF printable = QRectF(QPointF(0, 0), layout.pageMm()).adjusted(6, 6, -6, -6);
    const auto markBox = [&](const SheetLayout::Marker &m) {
        const double half = layout.markerSizeMm() / 2;
        return QRectF(m.centre.x() - half, m.centre.y() - half, 2 * half, 2 * half);
    };
    const QVector<SheetLayout::Marker> marks = layout.markers();
    const QVector<QRectF> regions = layout.edgeRegionsMm();
    QCOMPARE(marks.size(), 12);
    QCOMPARE(regions.size(), 16);
    for (int i = 0; i < marks.size(); ++i) {
        QVERIFY2(printable.contains(markBox(marks[i])), qPrintable(QString::number(i)));
        for (int j = i + 1; j < marks.size(); ++j)
            QVERIFY(!markBox(marks[i]).adjusted(-2, -2, 2, 2).intersects(markBox(marks[j])));
        for (const SheetLayout::SlantedSquare &s : layout.squares()) {
            QTransform turn;
            turn.translate(s.centre.x(), s.centre.y());
            turn.rotate(s.degrees);
            QPainterPath square;
            square.addRect(-s.side / 2, -s.side / 2, s.side, s.side);
            QPainterPath box;
            box.addRect(markBox(marks[i]).adjusted(-2, -2, 2, 2));
            QVERIFY(!turn.map(square).intersects(box));
        }
        // A millimetre of paper beyond each region, which the blur may spread a mark's ink over.
        for (const QRectF &r : regions)
            QVERIFY(!r.adjusted(-1, -1, 1, 1).intersects(markBox(marks[i])));
    }
    const QVector<SheetLayout::SlantedSquare> squares = layout.squares();
    for (int i = 0; i < regions.size(); ++i) {
        const SheetLayout::SlantedSquare &s = squares[SheetLayout::squareOfRegion(i)];
        QTransform turn;
        turn.translate(s.centre.x(), s.centre.y());
        turn.rotate(s.degrees);
        QPainterPath square;
        square.addRect(-s.side / 2, -s.side / 2, s.side, s.side);
        const QPainterPath inked = turn.map(square);
        const QRectF r = regions[i];
        // The region's middle line across the edge crosses from ink to paper once.
        const QPointF n = layout.edgeNormal(i);
        QVERIFY(inked.contains(r.center() - n * 2.5));
        QVERIFY(!inked.contains(r.center() + n * 2.5));
        // Its corners on the paper side are paper; on the ink side, ink: one edge, no corner.
        const bool vertical = std::abs(n.x()) > 0.5;
        const double halfAcross = (vertical ? r.width() : r.height()) / 2 - 0.3;
        for (const double along : {-1.0, 1.0}) {
            const QPointF u(-n.y(), n.x());
            const double half = (vertical ? r.height() : r.width()) / 2 - 0.3;
            QVERIFY(inked.contains(r.center() + u * along * half - n * halfAcross));
            QVERIFY(!inked.contains(r.center() + u * along * half + n * halfAcross));
        }
    }
}

void TestSheetFinder::findsTheSheet_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<int>("minRegions"); // regions the sighting must give at least

    const auto row = [](const char *name, View v, int minRegions) {
        QTest::newRow(name) << v << minRegions;
    };
    View v;
    row("wide 720p", v, 16);
    v.letter = true;
    row("wide 720p, letter", v, 16);
    v = View();
    v.size = QSize(1920, 1080);
    v.pixelsPerMm = 2.9;
    row("wide 1080p", v, 16);
    v.shift = QPointF(-260, 90);
    v.degrees = 5;
    row("1080p off centre, turned 5 deg", v, 16);
    v = View();
    v.degrees = -5;
    v.sigma = 1.5;
    row("turned -5 deg, blurred 1.5 px", v, 16);
    v = View();
    v.tiltX = 0.08;
    v.degrees = 2;
    row("tilted left-right", v, 16);
    v = View();
    v.tiltY = -0.1;
    v.noise = 3;
    row("tilted top-bottom, noise 3", v, 16);
    v = View();
    v.sigma = 2.5;
    v.noise = 3;
    row("blurred 2.5 px, noise 3", v, 16);
    v = View();
    v.pixelsPerMm = 1.3;
    v.sigma = 1;
    row("small: far or wide", v, 16);
    v = View();
    v.size = QSize(1920, 1080);
    v.pixelsPerMm = 2.9;
    v.shift = QPointF(900, 0);
    row("half the sheet out of the picture", v, 6);
    v = View();
    v.pixelsPerMm = 5;
    v.aimMm = QPointF(105, 110);
    v.degrees = 3;
    v.sigma = 2;
    row("zoomed 2.6x, top half", v, 8);
    v = View();
    v.size = QSize(1920, 1080);
    v.pixelsPerMm = 12;
    v.aimMm = QPointF(39, 75);
    v.sigma = 3;
    v.degrees = -4;
    row("zoomed 4x onto the top left square, blurred 3 px", v, 4);
    v.aimMm = QPointF(171, 222);
    v.degrees = 5;
    v.tiltX = 0.05;
    v.noise = 2;
    row("zoomed 4x onto the bottom right square, tilted", v, 4);
    v = View();
    v.pixelsPerMm = 3.9;
    v.sigma = 2;
    row("zoomed 2x at the centre: the squares fill the picture", v, 16);
}

void TestSheetFinder::findsTheSheet()
{
    QFETCH(View, view);
    QFETCH(int, minRegions);
    const SheetLayout layout = view.letter ? SheetLayout::letter() : SheetLayout::a4();
    const QTransform real = truth(layout, view);
    const QImage grey = picture(layout, view);
    const SheetSighting s = SheetFinder(layout).find(grey);
    QVERIFY(s.found);
    QCOMPARE(s.edgeRegions.size(), s.edgeOutlines.size());
    QCOMPARE(s.edgeRegions.size(), s.pixelsPerMm.size());
    QCOMPARE(s.edgeRegions.size(), s.regionIndex.size());

    // The transform found is the one the picture was made with, to a fraction of a pixel
    // wherever a mark is in the picture.
    const QRectF frame(QPointF(0, 0), view.size);
    for (const SheetLayout::Marker &m : layout.markers()) {
        const QPointF expected = real.map(m.centre);
        if (frame.contains(expected))
            QVERIFY2(QLineF(expected, s.sheetToImage.map(m.centre)).length() < 0.5,
                     qPrintable(QStringLiteral("mark at %1, %2 mm placed %3 px off")
                                    .arg(m.centre.x())
                                    .arg(m.centre.y())
                                    .arg(QLineF(expected, s.sheetToImage.map(m.centre)).length())));
    }

    // Every region wholly in the picture is given, and each holds its edge with flat area on
    // both sides.
    const QVector<QRectF> regions = layout.edgeRegionsMm();
    int inPicture = 0;
    for (int i = 0; i < regions.size(); ++i)
        inPicture +=
            frame.adjusted(2, 2, -2, -2).contains(real.map(QPolygonF(regions[i])).boundingRect());
    // (Fewer marks place only the regions beside them.)
    QVERIFY2(s.markersFound < 6 || s.edgeRegions.size() >= inPicture,
             qPrintable(QStringLiteral("%1 regions given, %2 in the picture")
                            .arg(s.edgeRegions.size())
                            .arg(inPicture)));
    QVERIFY2(s.edgeRegions.size() >= minRegions, qPrintable(QString::number(s.edgeRegions.size())));
    for (int k = 0; k < s.edgeRegions.size(); ++k) {
        const int i = s.regionIndex[k];
        const QRect r = s.edgeRegions[k];
        QVERIFY(QRect(QPoint(0, 0), view.size).contains(r));
        // From camera-sim's wide view on, room across the edge for the measurement's 16 pixels.
        if (view.pixelsPerMm >= 1.94)
            QVERIFY2(
                std::min(r.width(), r.height()) >= 16,
                qPrintable(
                    QStringLiteral("region %1: %2 x %3 px").arg(i).arg(r.width()).arg(r.height())));
        const QPointF c = regions[i].center(), n = layout.edgeNormal(i), u(-n.y(), n.x());
        const double along = (std::abs(n.x()) > 0.5 ? regions[i].height() : regions[i].width()) / 2;
        for (const double a : {-along + 1, 0.0, along - 1})
            for (const double across : {-2.0, 0.0, 2.0}) {
                const QPointF p = real.map(c + u * a + n * across);
                QVERIFY2(QRectF(r).adjusted(1, 1, -1, -1).contains(p),
                         qPrintable(QStringLiteral("region %1 misses its edge").arg(i)));
            }
        const double expectedScale = QLineF(real.map(c - n * 0.5), real.map(c + n * 0.5)).length();
        // Three marks fix an affine transform only, which misses some of a tilt's scale change.
        const double scaleTolerance = s.markersFound > 3 ? 0.01 : 0.03;
        QVERIFY2(std::abs(s.pixelsPerMm[k] / expectedScale - 1) < scaleTolerance,
                 qPrintable(QStringLiteral("region %1: %2 px/mm, truly %3")
                                .arg(i)
                                .arg(s.pixelsPerMm[k])
                                .arg(expectedScale)));
    }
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
    // The sheet zoomed onto its star: a sheet, but nothing to place it by.
    View v;
    v.pixelsPerMm = 10;
    QTest::newRow("sheet's star alone") << picture(SheetLayout::a4(), v);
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
