#include "sharpnesswindow.h"

#include <QtTest>
#include <cmath>
#include <limits>
#include <vector>

using namespace focus;

namespace {

std::vector<EdgeReading> readings(const std::vector<double> &mtf50s)
{
    std::vector<EdgeReading> out;
    for (double m : mtf50s) {
        EdgeReading r;
        r.valid = true;
        r.mtf50 = m;
        r.mtf50p = m * 1.1;
        out.push_back(r);
    }
    return out;
}

} // namespace

class TestSharpnessWindow : public QObject
{
    Q_OBJECT

private slots:
    void medianSpreadAndUncertainty();
    void linePairsPerMillimetreFromEachEdgesScale();
    void keepsAboutOneSecond();
    void invalidReadingsCountOnlyThePicture();
    void clockGoingBackStartsAfresh();
};

// Five readings, one far off: the median and the interquartile range ignore it.
void TestSharpnessWindow::medianSpreadAndUncertainty()
{
    SharpnessWindow w;
    w.add(0, readings({0.30, 0.10, 1.00, 0.40, 0.20}), {});
    const Figure f = w.figure();
    QVERIFY(f.valid);
    QCOMPARE(f.edges, 5);
    QCOMPARE(f.pictures, 1);
    QVERIFY(std::abs(f.mtf50 - 0.30) < 1e-12);
    // Quartiles 0.20 and 0.40: spread is half the range between them.
    QVERIFY(std::abs(f.mtf50Spread - 0.10) < 1e-12);
    QVERIFY(std::abs(f.mtf50Uncertainty - 1.2533 * (0.2 / 1.349) / std::sqrt(5.0)) < 1e-12);
    QVERIFY(std::abs(f.mtf50p - 0.33) < 1e-12);
    QVERIFY(std::abs(f.mtf50pSpread - 0.11) < 1e-12);
    // No scales given: no line pairs per millimetre, the rest stands.
    QCOMPARE(f.lpPerMm, 0.0);
}

// lp/mm is each reading times its own edge's scale, then the median: edges nearer the camera
// (more pixels per mm) read fewer cycles per pixel for the same print.
void TestSharpnessWindow::linePairsPerMillimetreFromEachEdgesScale()
{
    SharpnessWindow w;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    w.add(0, readings({0.2, 0.1, 0.25, 0.3}), {2.0, 4.0, 1.6, -1});
    w.add(0.04, readings({0.05}), {nan});
    const Figure f = w.figure();
    QCOMPARE(f.edges, 5);
    QVERIFY(std::abs(f.mtf50 - 0.2) < 1e-12);
    // 0.4, 0.4 and 0.4 lp/mm; the reading without a usable scale is left out of lp/mm only.
    QVERIFY(std::abs(f.lpPerMm - 0.4) < 1e-12);
    QVERIFY(std::abs(f.lpPerMmSpread) < 1e-12);
}

void TestSharpnessWindow::keepsAboutOneSecond()
{
    SharpnessWindow w(1.0);
    for (int i = 0; i < 50; ++i) // two seconds at 25 pictures a second, sharper each half
        w.add(i * 0.04, readings({i < 25 ? 0.1 : 0.2, i < 25 ? 0.1 : 0.2}), {});
    Figure f = w.figure();
    QCOMPARE(f.pictures, 25);
    QCOMPARE(f.edges, 50);
    QVERIFY(std::abs(f.mtf50 - 0.2) < 1e-12);
    // After a pause, the old second is gone as soon as a new picture comes.
    w.add(5.0, readings({0.3}), {});
    f = w.figure();
    QCOMPARE(f.pictures, 1);
    QCOMPARE(f.edges, 1);
    QVERIFY(std::abs(f.mtf50 - 0.3) < 1e-12);
    QCOMPARE(f.mtf50Uncertainty, 0.0);
}

void TestSharpnessWindow::invalidReadingsCountOnlyThePicture()
{
    SharpnessWindow w;
    EdgeReading refused;
    refused.failure = "too little contrast";
    refused.mtf50 = 0.9; // whatever an invalid reading holds must not count
    w.add(0, {refused, refused}, {1, 1});
    Figure f = w.figure();
    QVERIFY(!f.valid);
    QCOMPARE(f.pictures, 1);
    QCOMPARE(f.edges, 0);
    std::vector<EdgeReading> mixed = readings({0.15});
    mixed.push_back(refused);
    w.add(0.04, mixed, {});
    f = w.figure();
    QVERIFY(f.valid);
    QCOMPARE(f.pictures, 2);
    QCOMPARE(f.edges, 1);
    QVERIFY(std::abs(f.mtf50 - 0.15) < 1e-12);
    w.clear();
    QVERIFY(!w.figure().valid);
    QCOMPARE(w.figure().pictures, 0);
}

// A new stream's clock starts again from zero: its pictures must not sit beside readings of
// the old one that would then never expire.
void TestSharpnessWindow::clockGoingBackStartsAfresh()
{
    SharpnessWindow w;
    w.add(100.0, readings({0.1, 0.1}), {});
    w.add(0.0, readings({0.3}), {});
    // A time that is no time is left out rather than kept for ever.
    w.add(std::numeric_limits<double>::quiet_NaN(), readings({0.9}), {});
    Figure f = w.figure();
    QCOMPARE(f.pictures, 1);
    QCOMPARE(f.edges, 1);
    QVERIFY(std::abs(f.mtf50 - 0.3) < 1e-12);
    // A window of no length still holds the latest picture.
    SharpnessWindow latest(0);
    latest.add(1.0, readings({0.1}), {});
    latest.add(1.04, readings({0.2}), {});
    f = latest.figure();
    QCOMPARE(f.pictures, 1);
    QVERIFY(std::abs(f.mtf50 - 0.2) < 1e-12);
}

QTEST_APPLESS_MAIN(TestSharpnessWindow)
#include "tst_sharpnesswindow.moc"
