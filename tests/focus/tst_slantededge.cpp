#include "sharpnesswindow.h"
#include "slantededge.h"
#include "syntheticedge.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace focus;

namespace {

// A region of a sheet's edge at 1 m: about 100 pixels across the edge, 60 along it.
constexpr int across = 100, along = 60;

// A picture larger than the region, with a stride wider than a row and noise around the region,
// so a reading that strays outside its region or mistakes the stride shows.
struct Picture
{
    int width = across + 37, height = across + 29, stride = across + 45;
    std::vector<unsigned char> pixels;
    Region region;

    explicit Picture(bool vertical, std::uint32_t seed)
        : pixels(std::size_t(stride) * std::size_t(height))
    {
        std::mt19937 random(seed);
        for (unsigned char &p : pixels)
            p = static_cast<unsigned char>(random() & 0xff);
        region = vertical ? Region{17, 23, across, along} : Region{23, 17, along, across};
    }
    GreyView view() const { return GreyView{pixels.data(), width, height, stride}; }
    EdgeReading draw(EdgeScene scene, std::uint32_t seed, double offset = 0)
    {
        // The edge through the region's middle, moved across it by offset pixels.
        scene.centreX = region.x + (region.width - 1) / 2.0 + (scene.vertical ? offset : 0);
        scene.centreY = region.y + (region.height - 1) / 2.0 + (scene.vertical ? 0 : offset);
        SyntheticEdge::draw(pixels.data(), stride, region, scene, seed);
        return SlantedEdge::measure(view(), region);
    }
};

} // namespace

class TestSlantedEdge : public QObject
{
    Q_OBJECT

private slots:
    void accuracy_data();
    void accuracy();
    void perEdgeShareOverTheTable();
    void degradedSlants_data();
    void degradedSlants();
    void sharpenedEdgePeaksAboveOne();
    void refusals_data();
    void refusals();
    void hammingWindowAsIsoGivesIt();

private:
    int m_edges = 0, m_within2 = 0;
};

// Each row: 25 pictures (one second) of 8 edges, slants 2-10 degrees either way, both axes and
// polarities, each at its own sub-pixel place and noise. The truth: drawn by point sampling (each
// pixel the blurred edge's value at its centre), the edge's MTF is the Gaussian's alone and its
// MTF50 the analytic sqrt(ln 2 / 2) / (pi sigma). Rows drawn with the pixels' square aperture
// instead are held to the MTF50 of the Gaussian and that aperture together: a camera's pixels
// integrate, and the measurement must see what they do, not the Gaussian alone.
void TestSlantedEdge::accuracy_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("pixelArea");
    QTest::addColumn<bool>("inGoal"); // the goal's conditions: counted for the share over them
    for (double sigma : {0.6, 1.0, 1.5, 2.0, 3.0})
        for (double noise : {0.0, 1.5, 3.0})
            QTest::addRow("sigma %.1f, noise %.1f", sigma, noise)
                << sigma << noise << false << true;
    QTest::newRow("pixel aperture, sigma 0.6, noise 1.5") << 0.6 << 1.5 << true << true;
    QTest::newRow("pixel aperture, sigma 1.5, noise 1.5") << 1.5 << 1.5 << true << true;
    // Far out of focus: the line spread function's peak is low, and noise on the flat sides
    // stands as high; the window must stay on the edge.
    QTest::newRow("sigma 6.0, noise 3.0") << 6.0 << 3.0 << false << false;
}

void TestSlantedEdge::accuracy()
{
    QFETCH(double, sigma);
    QFETCH(double, noise);
    QFETCH(bool, pixelArea);
    QFETCH(bool, inGoal);
    std::mt19937 random(std::uint32_t(sigma * 1000 + noise * 10 + pixelArea));
    std::uniform_real_distribution<double> slant(2, 10), offset(-3, 3);
    SharpnessWindow window(1.0);
    int within2 = 0, edges = 0;
    std::vector<double> truths;
    for (int picture = 0; picture < 25; ++picture) {
        std::vector<EdgeReading> readings;
        for (int e = 0; e < 8; ++e) {
            EdgeScene scene;
            scene.sigma = sigma;
            scene.noise = noise;
            scene.pixelArea = pixelArea;
            scene.angle = slant(random) * (e & 1 ? -1 : 1);
            scene.vertical = e & 2;
            scene.darkFirst = e & 4;
            Picture p(scene.vertical, random());
            const EdgeReading r = p.draw(scene, random(), offset(random));
            const double truth = pixelArea ? SyntheticEdge::pixelAreaMtf50(sigma, scene.angle)
                                           : SyntheticEdge::gaussianMtf50(sigma);
            QVERIFY2(r.valid, r.failure);
            QCOMPARE(r.vertical, scene.vertical);
            QVERIFY2(std::abs(r.angle - std::abs(scene.angle)) < 0.2,
                     qPrintable(QString("angle %1 read %2").arg(scene.angle).arg(r.angle)));
            // A Gaussian's MTF falls from its peak at zero: MTF50P is MTF50, but for noise that
            // lifts a low frequency a little above 1.
            QVERIFY(std::abs(r.mtf50p / r.mtf50 - 1) < 0.05);
            QVERIFY(std::abs(r.contrast - 150) < 10);
            // No reading far off: noise scatters them by a few per cent at most.
            QVERIFY2(std::abs(r.mtf50 / truth - 1) <= 0.1,
                     qPrintable(QString("MTF50 %1, truth %2, slant %3")
                                    .arg(r.mtf50)
                                    .arg(truth)
                                    .arg(scene.angle)));
            ++edges;
            within2 += std::abs(r.mtf50 / truth - 1) <= 0.02;
            readings.push_back(r);
            truths.push_back(truth);
        }
        window.add(picture * 0.04, readings, std::vector<double>(readings.size(), 2.5));
    }
    if (inGoal) {
        m_edges += edges;
        m_within2 += within2;
    }
    // With the aperture the truth changes a little with the slant: the median's truth is theirs.
    std::nth_element(truths.begin(), truths.begin() + 100, truths.end());
    const double truth = truths[100];
    const Figure f = window.figure();
    QVERIFY(f.valid);
    QCOMPARE(f.edges, 200);
    QCOMPARE(f.pictures, 25);
    // The median of a second reaches 0.3 % on these edges: half a per cent holds it there.
    QVERIFY2(std::abs(f.mtf50 / truth - 1) <= 0.005,
             qPrintable(QString("one-second median %1, truth %2 (%3 of %4 edges within 2 %)")
                            .arg(f.mtf50)
                            .arg(truth)
                            .arg(within2)
                            .arg(edges)));
    QVERIFY(std::abs(f.lpPerMm / (truth * 2.5) - 1) <= 0.01);
}

// The goal holds over the conditions together, as a camera meets them: noise hurts the sharpest
// edges most, and no single row has to reach it alone. The floor sits just under what the
// measurement reaches on these fixed edges (98.8 %, the same on every platform tried), so that
// a loss of accuracy shows.
void TestSlantedEdge::perEdgeShareOverTheTable()
{
    if (m_edges == 0)
        QSKIP("needs the rows of accuracy() run first");
    const double share = double(m_within2) / m_edges;
    qInfo("%d of %d per-edge readings within 2 %% (%.1f %%)", m_within2, m_edges, 100 * share);
    QVERIFY2(share >= 0.986, qPrintable(QString("%1 of %2 per-edge readings within 2 % (%3 %)")
                                            .arg(m_within2)
                                            .arg(m_edges)
                                            .arg(100 * share, 0, 'f', 1)));
}

// Slopes of a small fraction give a few pixel phases only: still measured, with more scatter
// per edge, and the one-second median still close.
void TestSlantedEdge::degradedSlants_data()
{
    QTest::addColumn<double>("angle");
    QTest::newRow("tan 1/4, 14.04 degrees") << 14.036;
    QTest::newRow("tan 1/3, 18.43 degrees") << 18.435;
}

void TestSlantedEdge::degradedSlants()
{
    QFETCH(double, angle);
    std::mt19937 random(7);
    std::vector<EdgeReading> readings;
    for (int e = 0; e < 40; ++e) {
        EdgeScene scene;
        scene.sigma = 1.0;
        scene.noise = 1;
        scene.angle = angle * (e & 1 ? -1 : 1);
        scene.vertical = e & 2;
        Picture p(scene.vertical, random());
        readings.push_back(p.draw(scene, random(), (e % 7 - 3) * 0.3));
        QVERIFY2(readings.back().valid, readings.back().failure);
    }
    SharpnessWindow window;
    window.add(0, readings, {});
    QVERIFY(std::abs(window.figure().mtf50 / SyntheticEdge::gaussianMtf50(1.0) - 1) <= 0.02);
}

// A sharpened edge (a camera's unsharp mask: the edge minus some of a softer copy) lifts the MTF
// above 1 at low frequencies; MTF50P is then taken at half that peak, below MTF50.
void TestSlantedEdge::sharpenedEdgePeaksAboveOne()
{
    const double s1 = 1.0, s2 = 3.0, k = 1.0;
    const double pi = 3.14159265358979323846;
    const auto mtf = [&](double f) {
        return (1 + k) * std::exp(-2 * pi * pi * s1 * s1 * f * f) -
               k * std::exp(-2 * pi * pi * s2 * s2 * f * f);
    };
    double peak = 0;
    for (double f = 0; f < 0.5; f += 1e-5)
        peak = std::max(peak, mtf(f));
    const auto crossing = [&](double level) {
        double f = 0;
        while (mtf(f) >= level || f < 0.02)
            f += 1e-5;
        return f;
    };
    QVERIFY(peak > 1.2);
    const int w = across, h = along;
    std::vector<unsigned char> sharp(std::size_t(w) * h), soft(sharp.size()), out(sharp.size());
    EdgeScene scene;
    scene.angle = 5;
    scene.dark = 70;
    scene.light = 180;
    scene.centreX = (w - 1) / 2.0 + 0.3;
    scene.centreY = (h - 1) / 2.0;
    scene.sigma = s1;
    SyntheticEdge::draw(sharp.data(), w, Region{0, 0, w, h}, scene, 1);
    scene.sigma = s2;
    SyntheticEdge::draw(soft.data(), w, Region{0, 0, w, h}, scene, 1);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(std::lround((1 + k) * sharp[i] - k * soft[i]));
    const EdgeReading r = SlantedEdge::measure(GreyView{out.data(), w, h, w}, Region{0, 0, w, h});
    QVERIFY2(r.valid, r.failure);
    QVERIFY2(std::abs(r.mtf50 / crossing(0.5) - 1) < 0.03,
             qPrintable(QString("MTF50 %1, truth %2").arg(r.mtf50).arg(crossing(0.5))));
    QVERIFY2(std::abs(r.mtf50p / crossing(peak / 2) - 1) < 0.03,
             qPrintable(QString("MTF50P %1, truth %2").arg(r.mtf50p).arg(crossing(peak / 2))));
    QVERIFY(r.mtf50p < r.mtf50 * 0.95);
}

// Regions without one usable edge are refused, each with its reason.
void TestSlantedEdge::refusals_data()
{
    QTest::addColumn<QString>("scene"); // how the region is drawn
    QTest::addColumn<double>("angle");
    QTest::addColumn<QString>("reason"); // a word of the failure text
    QTest::newRow("flat region") << "flat" << 5.0 << "contrast";
    QTest::newRow("contrast of 6 grey levels under noise") << "faint" << 5.0 << "contrast";
    QTest::newRow("two edges: a light bar") << "bar" << 5.0 << "more than one edge";
    QTest::newRow("45 degrees") << "edge" << 45.0 << "20 degrees";
    QTest::newRow("26.6 degrees (tan 1/2)") << "edge" << 26.565 << "20 degrees";
    QTest::newRow("22 degrees") << "edge" << 22.0 << "20 degrees";
    QTest::newRow("0.3 degrees") << "edge" << 0.3 << "axis";
    QTest::newRow("0 degrees") << "edge" << 0.0 << "axis";
    // Over 100 rows 0.7 degrees crosses more than a pixel: only the angle refuses it.
    QTest::newRow("0.7 degrees over 100 rows") << "tall" << 0.7 << "axis";
    // Sigma 8 in a region 40 pixels across: the edge's tails run past its borders.
    QTest::newRow("blur wider than the region") << "wide blur" << 5.0 << "blur too wide";
    QTest::newRow("edge 6 pixels from the border") << "border" << 5.0 << "border";
    QTest::newRow("region beyond the picture") << "outside" << 5.0 << "inside";
    QTest::newRow("region of 12 x 12 pixels") << "small" << 5.0 << "small";
}

void TestSlantedEdge::refusals()
{
    QFETCH(QString, scene);
    QFETCH(double, angle);
    QFETCH(QString, reason);
    Picture p(true, 3);
    EdgeScene s;
    s.angle = angle;
    s.sigma = 1.2;
    s.noise = 2;
    EdgeReading r;
    if (scene == "flat") {
        s.dark = s.light = 128;
        r = p.draw(s, 4);
    } else if (scene == "faint") {
        s.dark = 120;
        s.light = 126;
        s.noise = 3;
        r = p.draw(s, 4);
    } else if (scene == "bar") {
        // Dark, a light bar 24 pixels wide, dark again: the lower of two opposite edges.
        std::vector<unsigned char> a(p.pixels.size()), b(p.pixels.size());
        s.centreX = p.region.x + 38;
        s.centreY = p.region.y + 30;
        SyntheticEdge::draw(a.data(), p.stride, p.region, s, 5);
        s.centreX += 24;
        s.darkFirst = false;
        SyntheticEdge::draw(b.data(), p.stride, p.region, s, 6);
        for (std::size_t i = 0; i < a.size(); ++i)
            p.pixels[i] = std::min(a[i], b[i]);
        r = SlantedEdge::measure(p.view(), p.region);
    } else if (scene == "edge") {
        r = p.draw(s, 4);
    } else if (scene == "border") {
        r = p.draw(s, 4, -(across - 1) / 2.0 + 6);
    } else if (scene == "outside") {
        p.draw(s, 4);
        p.region.x = p.width - p.region.width + 1;
        r = SlantedEdge::measure(p.view(), p.region);
    } else if (scene == "tall") {
        p.region.height = 100;
        r = p.draw(s, 4);
    } else if (scene == "wide blur") {
        s.sigma = 8;
        p.region.width = 40;
        r = p.draw(s, 4);
    } else if (scene == "small") {
        p.region.width = p.region.height = 12;
        r = p.draw(s, 4);
    }
    QVERIFY(!r.valid);
    QVERIFY(r.failure);
    QVERIFY2(QString(r.failure).contains(reason), r.failure);
}

// ISO's own window stays available: right on a moderate blur, and high on a wide blur in a
// narrow region, as the header says, where the default window is not.
void TestSlantedEdge::hammingWindowAsIsoGivesIt()
{
    const auto read = [](double sigma, int wide, SlantedEdge::Window window) {
        EdgeScene scene;
        scene.sigma = sigma;
        scene.angle = 5;
        scene.centreX = (wide - 1) / 2.0 + 0.4;
        scene.centreY = (along - 1) / 2.0;
        std::vector<unsigned char> pixels(std::size_t(wide) * along);
        SyntheticEdge::draw(pixels.data(), wide, Region{0, 0, wide, along}, scene, 9);
        const EdgeReading r = SlantedEdge::measure(GreyView{pixels.data(), wide, along, wide},
                                                   Region{0, 0, wide, along}, window);
        return r.valid ? r.mtf50 / SyntheticEdge::gaussianMtf50(sigma) - 1 : 1.0;
    };
    QVERIFY(std::abs(read(1.5, across, SlantedEdge::Window::Hamming)) < 0.01);
    QVERIFY(read(3.0, 60, SlantedEdge::Window::Hamming) > 0.01);
    QVERIFY(std::abs(read(3.0, 60, SlantedEdge::Window::FlatTop)) < 0.01);
}

QTEST_APPLESS_MAIN(TestSlantedEdge)
#include "tst_slantededge.moc"
