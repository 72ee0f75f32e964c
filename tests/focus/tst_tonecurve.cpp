// The camera's tone curve found from the edges alone, and edges measured in linear light through
// it: synthetic edges of known Gaussian blur between ink at 4 % and paper at 88 % of white,
// encoded by the curves cameras use, with noise.
#include "slantededge.h"
#include "syntheticedge.h"
#include "tonecurve.h"
#include "tonecurveestimator.h"

#include <QtTest>
#include <algorithm>
#include <random>

using namespace focus;

class TestToneCurve : public QObject
{
    Q_OBJECT

private slots:
    // curves() pins single values of the curves. estimate() runs once for each row that
    // estimate_data() adds, and builds its own edges each time.
    void curves();
    void estimate_data();
    void estimate();
};

void TestToneCurve::curves()
{
    const ToneCurve linear;
    QVERIFY(linear.isLinear());
    QCOMPARE(QString::fromStdString(linear.name()), QStringLiteral("linear"));
    // In full range 51 is 51 / 255 = 0.2 of white.
    QCOMPARE(linear.toLinear(51), 0.2);
    const ToneCurve video(ToneCurve::Shape::Power, 2.2, true);
    // Video range puts black at 16 and white at 235. A double compared with 0.0 has no rounding
    // slack here, so black must come out as exactly zero, and codes below it must clamp rather
    // than go negative.
    QCOMPARE(video.toLinear(16), 0.0);
    QCOMPARE(video.toLinear(0), 0.0); // below black
    QVERIFY(qFuzzyCompare(video.toLinear(235), 1.0));
    QCOMPARE(QString::fromStdString(video.name()), QStringLiteral("gamma 2.2, video range"));
    const ToneCurve bt709(ToneCurve::Shape::Video, 1 / 0.45, false);
    QCOMPARE(QString::fromStdString(bt709.name()), QStringLiteral("BT.709"));
    // BT.709's straight toe meets its power law at 0.018.
    QVERIFY(std::abs(bt709.toLinear(0.081 * 255 - 1e-6) - 0.018) < 1e-4);
    // One probe on each side of the join at 0.081 * 255 = 20.655, so a jump between the two pieces
    // fails one of them. The toe gives 0.081 / 4.5 = 0.018 and the power law (0.18 / 1.099) ^ (1 /
    // 0.45) = 0.01795, hence a tolerance of 1e-4 and no tighter.
    QVERIFY(std::abs(bt709.toLinear(0.081 * 255 + 1e-6) - 0.018) < 1e-4);
    // The table holds linear light on the pixels' own 0 to 255 scale, so both ends map to
    // themselves. It must not fall anywhere, or a brighter pixel would read darker than its
    // neighbour.
    const auto table = ToneCurve(ToneCurve::Shape::Power, 2.4, false).table();
    QCOMPARE(table[0], 0.f);
    QCOMPARE(table[255], 255.f);
    QVERIFY(std::is_sorted(table.begin(), table.end()));
}

void TestToneCurve::estimate_data()
{
    QTest::addColumn<double>("gamma"); // 1: linear
    QTest::addColumn<bool>("bt709");
    QTest::addColumn<bool>("videoRange");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("noise");
    QTest::addColumn<QString>("name"); // the curve found, by name's start

    // The name is only a prefix: "gamma 2." takes 2.0 as well as 2.4. How close the curve has to
    // be is decided by the 1.5 % limit on the figure in estimate().
    QTest::newRow("linear") << 1.0 << false << true << 1.5 << 2.0 << "linear";
    QTest::newRow("gamma 1.8") << 1.8 << false << true << 1.5 << 1.0 << "gamma 1.";
    QTest::newRow("gamma 2.2") << 2.2 << false << true << 1.0 << 1.0 << "gamma 2.";
    QTest::newRow("gamma 2.2, wide blur") << 2.2 << false << true << 3.0 << 1.0 << "gamma 2.";
    QTest::newRow("gamma 2.4") << 2.4 << false << true << 2.0 << 1.0 << "gamma 2.";
    QTest::newRow("gamma 2.2, full range") << 2.2 << false << false << 1.5 << 1.0 << "gamma 2.";
    QTest::newRow("BT.709") << 1.0 << true << true << 1.5 << 1.0 << "BT.709";
}

// A second of pictures (25 of 8 edges each, slants 2-10 degrees, both axes and polarities): the
// curve found, and every edge measured through it, as the analysis does; the one-second median
// is held within 1.5 % of the Gaussian's own MTF50, where without the curve a gamma of 2.2 reads
// some 7 % low.
void TestToneCurve::estimate()
{
    QFETCH(double, gamma);
    QFETCH(bool, bt709);
    QFETCH(bool, videoRange);
    QFETCH(double, sigma);
    QFETCH(double, noise);
    QFETCH(QString, name);

    // Seeded from the row, so a row draws the same edges on every run and a failure can be
    // repeated: linear gets 100 + 15 + 0 = 115, BT.709 gets 116.
    std::mt19937 random(std::uint32_t(gamma * 100 + sigma * 10 + bt709));
    std::uniform_real_distribution<double> slant(2, 10), offset(-3, 3);
    const int across = 100, along = 60;
    struct Shot
    {
        std::vector<unsigned char> pixels;
        Region region;
    };
    std::vector<Shot> shots;
    // The 25 matches the number of pictures added below, one add() each; ready() is checked only
    // once they are all in.
    ToneCurveEstimator estimator(25, videoRange);
    for (int picture = 0; picture < 25; ++picture) {
        std::vector<EdgeProfile> profiles;
        for (int e = 0; e < 8; ++e) {
            EdgeScene scene;
            scene.sigma = sigma;
            scene.noise = noise;
            scene.dark = 0.04 * 255;
            scene.light = 0.88 * 255;
            scene.gamma = gamma;
            scene.bt709 = bt709;
            scene.videoRange = videoRange;
            // The three low bits of e choose the slant's sign, the axis and the polarity, so the
            // eight edges cover each combination once. For example, e = 5 is a negative slant,
            // horizontal, dark first.
            scene.angle = slant(random) * (e & 1 ? -1 : 1);
            scene.vertical = e & 2;
            scene.darkFirst = e & 4;
            Shot shot;
            shot.region =
                scene.vertical ? Region{0, 0, across, along} : Region{0, 0, along, across};
            // Either orientation holds 100 * 60 pixels; the rows are packed, so the region's width
            // is also the stride passed on.
            shot.pixels.resize(std::size_t(across) * along);
            // The edge moves only across itself, up to 3 pixels from the middle (49.5 of 100), so
            // it falls on the pixel grid differently each time.
            scene.centreX = (shot.region.width - 1) / 2.0 + (scene.vertical ? offset(random) : 0);
            scene.centreY = (shot.region.height - 1) / 2.0 + (scene.vertical ? 0 : offset(random));
            SyntheticEdge::draw(shot.pixels.data(), shot.region.width, shot.region, scene,
                                random());
            EdgeProfile profile;
            SlantedEdge::Options options;
            // No toLinear table is set here: the estimator has to see the profile as the camera
            // encoded it, or there would be no curve left to find.
            options.profile = &profile;
            const GreyView view{shot.pixels.data(), shot.region.width, shot.region.height,
                                shot.region.width};
            QVERIFY2(SlantedEdge::measure(view, shot.region, options).valid, "edge not measured");
            profiles.push_back(profile);
            // Moved only now, because the view above points into the shot's pixels.
            shots.push_back(std::move(shot));
        }
        estimator.add(profiles);
    }
    QVERIFY(estimator.ready());
    const ToneCurve curve = estimator.curve();
    // Kept in a variable because the options below hold a bare pointer into it for the whole loop.
    const auto table = curve.table();
    std::vector<double> linearised, raw;
    for (const Shot &shot : shots) {
        const GreyView view{shot.pixels.data(), shot.region.width, shot.region.height,
                            shot.region.width};
        SlantedEdge::Options options;
        options.toLinear = table.data();
        const EdgeReading r = SlantedEdge::measure(view, shot.region, options);
        QVERIFY2(r.valid, r.failure);
        linearised.push_back(r.mtf50);
        // The same edge without the curve, for the log line only; nothing is checked against it.
        raw.push_back(SlantedEdge::measure(view, shot.region).mtf50);
    }
    // Takes its vector by value because nth_element reorders it. With 200 readings it returns the
    // one at index 100, the upper of the two middle ones. The vector must not be empty.
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double truth = SyntheticEdge::gaussianMtf50(sigma);
    // Signed and relative: +0.01 means the edges read 1 % sharper than the blur is.
    const double error = median(linearised) / truth - 1;
    const QString found = QString::fromStdString(curve.name());
    qInfo("%s: found %s (exponent %.2f), reads %+.2f %% (%+.2f %% as encoded)",
          QTest::currentDataTag(), qPrintable(found), curve.gamma(), 100 * error,
          100 * (median(raw) / truth - 1));
    QVERIFY2(found.startsWith(name), qPrintable(found));
    // A linear curve passes with either range, since without a curve the range changes only an
    // edge's offset and gain, not its MTF50.
    QVERIFY2(curve.videoRange() == videoRange || curve.isLinear(), qPrintable(found));
    QVERIFY2(std::abs(error) <= 0.015, qPrintable(QStringLiteral("%1 %").arg(100 * error)));
}

QTEST_APPLESS_MAIN(TestToneCurve)
#include "tst_tonecurve.moc"
