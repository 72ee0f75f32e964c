// The analysis of Focus Check on pictures of the build's sheet made without the finder
// (SyntheticView: blurred by a known Gaussian or a defocused lens's disc, at framings from a
// quarter of the picture's height to the page's width filling it, lit unevenly, with noise,
// through a camera's tone curve and its encoder): the figure against the blur's own MTF50, the
// curve and the paper it states, and what it advises where it gives no figure.
#include "focusanalyzer.h"
#include "framemailbox.h"
#include "sheetlayout.h"
#include "syntheticview.h"
#include "videoroundtrip.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

struct Shot
{
    double height = 0.5; // the page's height over the picture's
    QPointF aimMm;       // page point at the picture's centre, from the page's centre
    double blur = 2;     // Gaussian sigma or the disc's radius, pixels
    bool disc = false;
    double noise = 1;
    double lightRight = 0;
    SyntheticView::Curve curve = SyntheticView::Curve::Linear;
    double gamma = 2.2;
    bool letter = false;
    double degrees = 1.5;
    double tiltX = 0;
};

SyntheticView::Scene sceneOf(const Shot &shot)
{
    SyntheticView::Scene scene;
    SyntheticView::Sheet sheet;
    sheet.layout = shot.letter ? SheetLayout::letter() : SheetLayout::a4();
    const double scale = shot.height * scene.size.height() / sheet.layout.pageMm().height();
    sheet.sheetToImage = SyntheticView::view(sheet.layout, scene.size, shot.height, shot.degrees,
                                             -shot.aimMm * scale, shot.tiltX);
    scene.sheets = {sheet};
    scene.blur = shot.disc ? SyntheticView::Blur::Disc : SyntheticView::Blur::Gaussian;
    scene.blurSize = shot.blur;
    scene.noise = shot.noise;
    scene.lightRight = shot.lightRight;
    scene.curve = shot.curve;
    scene.gamma = shot.gamma;
    // As libvlc hands on a camera's stream.
    scene.videoRange = true;
    return scene;
}

// The pictures through the analysis at 25 a second, as the program runs it; the last report.
FocusReport analyse(const QVector<QImage> &pictures)
{
    FrameMailbox mailbox;
    FocusAnalyzer analyzer(&mailbox);
    analyzer.setSummarySeconds(1000);
    QSignalSpy reports(&analyzer, &FocusAnalyzer::analysed);
    for (int i = 0; i < pictures.size(); ++i) {
        mailbox.post(pictures[i], i * 0.04);
        if (!reports.wait(10000))
            return FocusReport();
    }
    return reports.last().at(0).value<FocusReport>();
}

QString describe(const FocusReport &r)
{
    return QStringLiteral("figure %1 (%2 edges), advice \"%3\", curve \"%4\", paper \"%5\"")
        .arg(r.summary.mtf50, 0, 'f', 4)
        .arg(r.summary.edges)
        .arg(r.advice, r.toneCurve, r.paper);
}

} // namespace

Q_DECLARE_METATYPE(Shot)

class TestFocusAnalyzer : public QObject
{
    Q_OBJECT

private slots:
    void measures_data();
    void measures();
    void advises_data();
    void advises();
    void measuresTheLargerOfTwoSheets();
    void throughEncoders_data();
    void throughEncoders();
};

void TestFocusAnalyzer::measures_data()
{
    QTest::addColumn<Shot>("shot");
    QTest::addColumn<double>("tolerance"); // of the figure against the truth
    QTest::addColumn<QString>("curve");    // the tone curve stated, by its start
    QTest::addColumn<QString>("paper");

    const auto row = [](const char *name, Shot s, double tolerance, const char *curve = "linear",
                        const char *paper = "A4") {
        QTest::newRow(name) << s << tolerance << QString::fromLatin1(curve)
                            << QString::fromLatin1(paper);
    };
    // A camera far out of focus, the sheet at half a 1080p picture's height.
    Shot s;
    for (const double sigma : {1.0, 3.0, 6.0, 8.0}) {
        s.blur = sigma;
        row(qPrintable(QStringLiteral("half the height, sigma %1").arg(sigma)), s, 0.02);
    }
    s = Shot();
    s.disc = true;
    s.blur = 6;
    row("half the height, a defocus disc of radius 6", s, 0.02);
    // Framing, from a quarter of the height to the page's width filling the picture.
    s = Shot();
    s.height = 0.25;
    s.blur = 1.2;
    // Its edges too short to tell a curve by: measured as they come, no curve stated.
    row("a quarter of the height", s, 0.02, "");
    s.height = 1.0;
    s.blur = 3;
    s.tiltX = 0.05;
    row("the page's height filling the picture's, tilted", s, 0.02);
    s.height = 1920.0 / 210 * 297 / 1080;
    s.tiltX = 0;
    s.blur = 4;
    row("the page's width filling the picture", s, 0.02);
    s = Shot();
    s.letter = true;
    row("on US Letter", s, 0.02, "linear", "Letter");
    // The camera's tone curve: the figure in linear light all the same.
    s = Shot();
    s.curve = SyntheticView::Curve::Power;
    for (const double gamma : {1.8, 2.2, 2.4}) {
        s.gamma = gamma;
        row(qPrintable(QStringLiteral("gamma %1").arg(gamma)), s, 0.015, "gamma ");
    }
    s.gamma = 2.2;
    s.blur = 1;
    s.lightRight = 0.25;
    row("gamma 2.2, sharp, lit from the right", s, 0.015, "gamma 2.");
    s = Shot();
    s.curve = SyntheticView::Curve::Bt709;
    row("BT.709", s, 0.015, "BT.709");
    s.disc = true;
    s.blur = 3;
    row("BT.709, a defocus disc", s, 0.015, "BT.709");
}

// A second of pictures: the figure within its tolerance of the truth (the blur's MTF50 with the
// pixels' square), the curve and the paper stated.
void TestFocusAnalyzer::measures()
{
    QFETCH(Shot, shot);
    QFETCH(double, tolerance);
    QFETCH(QString, curve);
    QFETCH(QString, paper);
    const SyntheticView::Scene scene = sceneOf(shot);
    const FocusReport r = analyse(SyntheticView::render(scene, 25));
    const double truth = SyntheticView::truthMtf50(scene, scene.sheets.first());
    const double error = r.summary.mtf50 / truth - 1;
    qInfo("%s: %+.2f %% (%s)", QTest::currentDataTag(), 100 * error, qPrintable(describe(r)));
    QVERIFY2(r.sheetFound, qPrintable(describe(r)));
    QVERIFY2(r.figure.valid && r.summary.valid, qPrintable(describe(r)));
    QVERIFY2(r.advice.isEmpty(), qPrintable(describe(r)));
    QVERIFY(!r.otherSheetInView);
    QCOMPARE(r.paper, paper);
    if (curve.isEmpty())
        QVERIFY2(r.toneCurve.isEmpty(), qPrintable(describe(r)));
    else
        QVERIFY2(r.toneCurve.startsWith(curve), qPrintable(describe(r)));
    QVERIFY2(std::abs(error) <= tolerance, qPrintable(describe(r)));
}

void TestFocusAnalyzer::advises_data()
{
    QTest::addColumn<Shot>("shot");
    QTest::addColumn<bool>("sheet");     // the sheet found
    QTest::addColumn<QString>("advice"); // what it says, by its start

    Shot s;
    for (const double sigma : {13.0, 24.0}) {
        s.blur = sigma;
        QTest::addRow("half the height, sigma %.0f", sigma)
            << s << true << "Too blurred to measure: zoom in";
    }
    s = Shot();
    s.height = 0.12;
    s.blur = 0.8;
    QTest::newRow("an eighth of the height") << s << true << "The sheet is too small";
    s = Shot();
    s.height = 3.6;
    s.aimMm = QPointF(-54, -20);
    QTest::newRow("zoomed onto the top of a square")
        << s << false << "Only part of the sheet is in view: zoom out";
    s = Shot();
    s.height = 6;
    s.aimMm = QPointF(0, -86);
    QTest::newRow("zoomed onto the star") << s << false << "No calibration sheet in view";
}

// No figure, and the reason with what helps: zoom in, zoom out; never that no sheet is in view
// where one is.
void TestFocusAnalyzer::advises()
{
    QFETCH(Shot, shot);
    QFETCH(bool, sheet);
    QFETCH(QString, advice);
    const FocusReport r = analyse(SyntheticView::render(sceneOf(shot), 8));
    QVERIFY2(!r.figure.valid, qPrintable(describe(r)));
    QCOMPARE(r.sheetFound, sheet);
    QVERIFY2(r.advice.startsWith(advice), qPrintable(describe(r)));
}

// Two sheets in view: the larger is measured (its scale in line pairs per millimetre tells),
// and the report says another is in view.
void TestFocusAnalyzer::measuresTheLargerOfTwoSheets()
{
    SyntheticView::Scene scene;
    const SheetLayout layout = SheetLayout::a4();
    for (const auto &[height, at] : {std::pair{0.3, QPointF(560, 0)}, {0.5, QPointF(-380, 0)}}) {
        SyntheticView::Sheet s;
        s.layout = layout;
        s.sheetToImage = SyntheticView::view(layout, scene.size, height, 1.5, at);
        scene.sheets.append(s);
    }
    scene.blurSize = 1.5;
    scene.noise = 1;
    const FocusReport r = analyse(SyntheticView::render(scene, 25));
    QVERIFY2(r.summary.valid, qPrintable(describe(r)));
    QVERIFY(r.otherSheetInView);
    const double pixelsPerMm = 0.5 * 1080 / layout.pageMm().height();
    QVERIFY2(std::abs(r.summary.lpPerMm / (r.summary.mtf50 * pixelsPerMm) - 1) < 0.03,
             qPrintable(describe(r)));
}

void TestFocusAnalyzer::throughEncoders_data()
{
    QTest::addColumn<Shot>("shot");
    QTest::addColumn<int>("codec"); // VideoRoundTrip::Codec
    QTest::addColumn<int>("kilobits");
    QTest::addColumn<double>("tolerance");

    Shot s;
    s.noise = 3;
    // A small sheet in a noisy, low-rate stream must not read sharp.
    for (const double sigma : {1.9, 2.6}) {
        s.blur = sigma;
        QTest::addRow("x264, 2 Mbit/s, B-frames, noise 3, sigma %.1f", sigma)
            << s << int(VideoRoundTrip::Codec::H264) << 2000 << 0.02;
    }
    s = Shot();
    s.noise = 1.5;
    s.blur = 1.5;
    QTest::newRow("x264, 4 Mbit/s, sigma 1.5")
        << s << int(VideoRoundTrip::Codec::H264) << 4000 << 0.02;
    s.curve = SyntheticView::Curve::Power;
    s.blur = 2;
    QTest::newRow("x264, 4 Mbit/s, gamma 2.2")
        << s << int(VideoRoundTrip::Codec::H264) << 4000 << 0.02;
    s = Shot();
    s.noise = 1.5;
    s.blur = 2.5;
    QTest::newRow("MJPEG, sigma 2.5") << s << int(VideoRoundTrip::Codec::Mjpeg) << 0 << 0.02;
}

// Through a camera's encoder and a player's decoder, at camera bit rates.
void TestFocusAnalyzer::throughEncoders()
{
    QFETCH(Shot, shot);
    QFETCH(int, codec);
    QFETCH(int, kilobits);
    QFETCH(double, tolerance);
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QFAIL("ffmpeg is missing (scripts/packages.txt installs it)");
    SyntheticView::Scene scene = sceneOf(shot);
    // The encoder takes the camera's full range and the player hands on video range.
    scene.videoRange = false;
    VideoRoundTrip::Options options;
    options.codec = VideoRoundTrip::Codec(codec);
    options.kilobitsPerSecond = kilobits;
    QString error;
    const QVector<QImage> decoded =
        VideoRoundTrip::through(SyntheticView::render(scene, 50), options, &error);
    QVERIFY2(decoded.size() == 50, qPrintable(error));
    const FocusReport r = analyse(decoded);
    const double truth = SyntheticView::truthMtf50(scene, scene.sheets.first());
    const double read = r.summary.mtf50 / truth - 1;
    qInfo("%s: %+.2f %% (%s)", QTest::currentDataTag(), 100 * read, qPrintable(describe(r)));
    QVERIFY2(r.summary.valid, qPrintable(describe(r)));
    QVERIFY2(std::abs(read) <= tolerance, qPrintable(describe(r)));
}

QTEST_MAIN(TestFocusAnalyzer)
#include "tst_focusanalyzer.moc"
