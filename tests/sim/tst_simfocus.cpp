// camera-sim's picture is the printed sheet, found by the focus check's finder in the decoded
// stream, and its focus model: a known Gaussian blur before calibration, a small one after,
// each logged, and the overlay clear of the sheet's edges at the wide view.

#include "camerasim.h"
#include "sheetfinder.h"
#include "streamprobe.h"
#include "viscaclient.h"

#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {
const QString Address = QStringLiteral("127.0.20.7");

// The blur's sigma from the steepest step across near-vertical edges: a step of contrast C
// blurred by a Gaussian of sigma rises by at most C (Phi(0.5 / sigma) - Phi(-0.5 / sigma)) from
// one pixel to the next. The median over the rows of every such region.
double blurSigma(const QImage &grey, const SheetSighting &s)
{
    std::vector<double> sigmas;
    for (int k = 0; k < s.edgeRegions.size(); ++k) {
        if (s.regionIndex[k] % 4 >= 2)
            continue; // the top and bottom sides: steps run down, not across
        const QRect r = s.edgeRegions[k];
        for (int y = r.top() + 2; y <= r.bottom() - 2; ++y) {
            const uchar *row = grey.constScanLine(y);
            int lo = 255, hi = 0, step = 0;
            for (int x = r.left(); x <= r.right(); ++x) {
                lo = std::min<int>(lo, row[x]);
                hi = std::max<int>(hi, row[x]);
                if (x > r.left())
                    step = std::max(step, std::abs(row[x] - row[x - 1]));
            }
            if (hi - lo < 60 || step == 0)
                continue;
            const double rise = double(step) / (hi - lo);
            // Solve erf(0.5 / (sigma sqrt 2)) = rise for sigma.
            double a = 0.05, b = 20;
            for (int i = 0; i < 60; ++i) {
                const double m = (a + b) / 2;
                (std::erf(0.5 / (m * std::sqrt(2.0))) > rise ? a : b) = m;
            }
            sigmas.push_back((a + b) / 2);
        }
    }
    if (sigmas.empty())
        return -1;
    std::nth_element(sigmas.begin(), sigmas.begin() + sigmas.size() / 2, sigmas.end());
    return sigmas[sigmas.size() / 2];
}

// Mean absolute difference of two pictures over the regions.
double regionDifference(const QImage &a, const QImage &b, const QVector<QRect> &regions)
{
    double sum = 0;
    qint64 n = 0;
    for (const QRect &r : regions)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const uchar *pa = a.constScanLine(y), *pb = b.constScanLine(y);
            for (int x = r.left(); x <= r.right(); ++x, ++n)
                sum += std::abs(pa[x] - pb[x]);
        }
    return n ? sum / n : -1;
}

} // namespace

class TestSimFocus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void calibrationSharpensTheSheet();
};

void TestSimFocus::calibrationSharpensTheSheet()
{
    CameraSim sim(Address, {"--focus-error", "2", "--calibration-time", "1.5"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QVERIFY(!sim.waitForLine(QRegularExpression("^focus sigma=2\\.000 mtf50=0\\.0937$"), 5000)
                 .isEmpty());
    StreamProbe probe;
    QString error;
    QVERIFY2(probe.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY(probe.waitForFrames(15, 10000));

    // At wide the whole sheet is in view with wall around it: every region.
    const SheetFinder finder(SheetLayout::build());
    const QImage before = probe.latest();
    const SheetSighting wide = finder.find(before);
    QVERIFY(wide.found);
    QCOMPARE(wide.edgeRegions.size(), SheetLayout::build().edgeRegionsMm().size());
    for (const double ppm : wide.pixelsPerMm)
        QVERIFY2(std::abs(ppm / (1280 / 660.0) - 1) < 0.03, qPrintable(QString::number(ppm)));
    const double blurred = blurSigma(before, wide);
    QVERIFY2(blurred > 1.7 && blurred < 2.5, qPrintable(QString::number(blurred)));

    // HOME and CALIBRATING leave the regions alone; the completion sharpens them.
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    client.send(hexBytes("81 01 06 04 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    const int from = sim.lines().size();
    client.send(hexBytes("81 0A 01 03 12 FF"));
    QCOMPARE(client.replies(1).size(), 1);
    QVERIFY(probe.waitForFrames(5, 3000));
    const QImage overlaid = probe.latest();
    QVERIFY2(regionDifference(before, overlaid, wide.edgeRegions) < 3,
             qPrintable(QString::number(regionDifference(before, overlaid, wide.edgeRegions))));
    QVERIFY(!sim.waitForLine(QRegularExpression("^focus sigma=0\\.700 mtf50=0\\.2677$"), 5000, from)
                 .isEmpty());
    QVERIFY(probe.waitForFrames(15, 5000));
    const QImage after = probe.latest();
    const SheetSighting sharp = finder.find(after);
    QVERIFY(sharp.found);
    const double residual = blurSigma(after, sharp);
    QVERIFY2(residual > 0.3 && residual < 1.2, qPrintable(QString::number(residual)));

    // Zoomed in, the sheet is larger and still found. Short presses, as an operator frames the
    // sheet: how far one press goes depends on how long the machine lets it last.
    SheetSighting zoomed;
    for (int press = 0; press < 10; ++press) {
        client.send(hexBytes("81 01 04 07 27 FF"));
        QCOMPARE(client.replies(2).size(), 2);
        QTest::qWait(100);
        client.send(hexBytes("81 01 04 07 00 FF"));
        QCOMPARE(client.replies(2).size(), 2);
        QVERIFY(probe.waitForFrames(15, 5000));
        zoomed = finder.find(probe.latest());
        if (zoomed.found && !zoomed.pixelsPerMm.isEmpty() &&
            zoomed.pixelsPerMm.first() > 1.3 * wide.pixelsPerMm.first())
            break;
    }
    QVERIFY(zoomed.found);
    QVERIFY(!zoomed.pixelsPerMm.isEmpty());
    QVERIFY2(zoomed.pixelsPerMm.first() > 1.3 * wide.pixelsPerMm.first(),
             qPrintable(QString::number(zoomed.pixelsPerMm.first())));
}

QTEST_GUILESS_MAIN(TestSimFocus)
#include "tst_simfocus.moc"
