// The focus check's own pieces: the stream it plays, the hand-over of pictures between
// threads, and the verdict on a change of focus.
#include "focusanalyzer.h"
#include "focuscomparison.h"
#include "framemailbox.h"
#include "framesource.h"
#include "sheetlayout.h"
#include "sheetview.h"

#include <QSignalSpy>
#include <QtTest>

class TestFocusCheck : public QObject
{
    Q_OBJECT

private slots:
    void streamUrl_data();
    void streamUrl();
    void mailboxKeepsTheNewest();
    void comparison_data();
    void comparison();
    void analysis_data();
    void analysis();
};

void TestFocusCheck::streamUrl_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url");
    QTest::newRow("IPv4") << "192.168.1.90"
                          << "rtsp://192.168.1.90/1";
    // An IPv6 literal needs brackets in a URL, or its colons would read as the start of a port.
    QTest::newRow("IPv6 literal") << "fe80::1"
                                  << "rtsp://[fe80::1]/1";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "rtsp://[::1]/1";
    QTest::newRow("host name") << "camera.local"
                               << "rtsp://camera.local/1";
    // Text that is already a URL keeps its own port and path; no "/1" is added.
    QTest::newRow("URL as it is") << "rtsp://10.0.0.2:8554/2"
                                  << "rtsp://10.0.0.2:8554/2";
    // Exactly as typed, as the main program does.
    QTest::newRow("blank kept") << " 10.0.0.2"
                                << "rtsp:// 10.0.0.2/1";
}

void TestFocusCheck::streamUrl()
{
    QFETCH(QString, typed);
    QFETCH(QString, url);
    QCOMPARE(FrameSource::streamUrl(typed), url);
}

void TestFocusCheck::mailboxKeepsTheNewest()
{
    FrameMailbox mailbox;
    QSignalSpy waiting(&mailbox, &FrameMailbox::frameWaiting);
    FrameMailbox::Frame frame;
    // An empty mailbox answers false at once.
    QVERIFY(!mailbox.take(&frame));
    for (int i = 1; i <= 3; ++i) {
        QImage picture(8, 8, QImage::Format_Grayscale8);
        // Each picture is filled with its own number, so a pixel tells which one came through.
        picture.fill(i);
        mailbox.post(picture, i * 0.04);
    }
    // One wake-up for the three: a busy reader is not flooded.
    QCOMPARE(waiting.count(), 1);
    QVERIFY(mailbox.take(&frame));
    // Pictures are numbered as they are posted, so the two that were replaced still count.
    QCOMPARE(frame.number, quint64(3));
    QCOMPARE(frame.picture.pixelColor(0, 0), QColor(3, 3, 3));
    QVERIFY(!mailbox.take(&frame));
    // The mailbox was emptied by take(), so this post has to signal again; without that a reader
    // that waits for the signal would sleep on.
    mailbox.post(QImage(8, 8, QImage::Format_Grayscale8), 0.2);
    QCOMPARE(waiting.count(), 2);
}

void TestFocusCheck::comparison_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("beforeU");
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("nowU");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("text");

    using V = FocusComparison::Verdict;
    // The change is relative to before: 0.262 / 0.094 - 1 = 178.7 %. So is its uncertainty: 0.001
    // and 0.002 combine as the root of their squares to 0.00224, and 0.00224 / 0.094 = 2.4 %.
    QTest::newRow("calibrated") << 0.094 << 0.001 << 0.262 << 0.002 << int(V::Sharper)
                                << "+178.7 % \u00b1 2.4 %";
    // 0.005 up with a combined uncertainty of 0.00224: only 2.2 of them.
    QTest::newRow("within the noise")
        << 0.200 << 0.002 << 0.205 << 0.001 << int(V::NoClearChange) << "+2.5 % \u00b1 1.1 %";
    // The zero uncertainty counts as half a per cent of 0.2128, that is 0.00106. With 0.003 that
    // combines to 0.00318, or 1.6 % of 0.2, and the rise of 0.0128 is about four of them.
    QTest::newRow("just beyond three uncertainties")
        << 0.200 << 0.003 << 0.2128 << 0.0 << int(V::Sharper) << "+6.4 % \u00b1 1.6 %";
    // Here the rise of 0.0088 is some 2.8 combined uncertainties of 0.00318, short of the three
    // needed.
    QTest::newRow("just within three uncertainties")
        << 0.200 << 0.003 << 0.2088 << 0.0 << int(V::NoClearChange) << "+4.4 % \u00b1 1.6 %";
    QTest::newRow("worse") << 0.250 << 0.002 << 0.180 << 0.002 << int(V::Softer)
                           << "-28.0 % \u00b1 1.1 %";
    // Both sides are raised to half a per cent of 0.2, 0.001 each: together 0.00141, which is 0.7
    // %.
    QTest::newRow("same, no uncertainty")
        << 0.2 << 0.0 << 0.2 << 0.0 << int(V::NoClearChange) << "+0.0 % \u00b1 0.7 %";
    // Twenty uncertainties up, but only 1 %: no figure is surer than half a per cent.
    QTest::newRow("tiny change, tinier uncertainty")
        << 0.2 << 0.00001 << 0.202 << 0.00001 << int(V::NoClearChange) << "+1.0 % \u00b1 0.7 %";
    // A zero figure stands for none. The verdict is then Unknown with an empty text, and a missing
    // before is never divided by.
    QTest::newRow("no before") << 0.0 << 0.0 << 0.2 << 0.001 << int(V::Unknown) << "";
    QTest::newRow("no figure now") << 0.2 << 0.001 << 0.0 << 0.0 << int(V::Unknown) << "";
}

void TestFocusCheck::comparison()
{
    QFETCH(double, before);
    QFETCH(double, beforeU);
    QFETCH(double, now);
    QFETCH(double, nowU);
    QFETCH(int, verdict);
    QFETCH(QString, text);
    const FocusComparison comparison(before, beforeU, now, nowU);
    QCOMPARE(int(comparison.verdict()), verdict);
    QCOMPARE(comparison.changeText(), text);
}

void TestFocusCheck::analysis_data()
{
    QTest::addColumn<bool>("withSheet");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("turn"); // degrees
    QTest::newRow("out of focus") << true << 2.0 << 1.5;
    QTest::newRow("in focus") << true << 0.7 << -2.0;
    // The blur and the turn have no effect in this row, as the sheet is not drawn.
    QTest::newRow("no sheet") << false << 1.0 << 0.0;
}

// The analysis as the window and the command line run it, on pictures of the sheet of known
// blur: found, measured on every picture, and the figure near the blur's MTF50.
void TestFocusCheck::analysis()
{
    QFETCH(bool, withSheet);
    QFETCH(double, sigma);
    QFETCH(double, turn);

    const SheetLayout layout = SheetLayout::build();
    SheetView::Scene scene;
    scene.size = QSize(1280, 720);
    // Pixels per millimetre: the page's height takes 660 of the picture's 720 pixels, leaving room
    // for the small turn.
    const double scale = 660 / layout.pageMm().height();
    // The last call acts first on a page point: the page's centre goes to the origin, then the
    // page is scaled, turned about that centre and moved to the picture's centre at (640, 360). In
    // another order the turn would swing the sheet off centre.
    scene.sheetToImage.translate(640, 360);
    scene.sheetToImage.rotate(turn);
    scene.sheetToImage.scale(scale, scale);
    scene.sheetToImage.translate(-layout.pageMm().width() / 2, -layout.pageMm().height() / 2);
    scene.sigma = sigma;
    QImage picture;
    if (withSheet) {
        picture = SheetView::render(layout, scene);
    } else {
        // An even grey without a single edge, so anything found in it is a false find.
        picture = QImage(scene.size, QImage::Format_Grayscale8);
        picture.fill(128);
    }

    FrameMailbox mailbox;
    FocusAnalyzer analyzer(&mailbox);
    // Longer than the 29 * 0.04 = 1.16 seconds the pictures span, so all 30 are still in the
    // summary checked below.
    analyzer.setSummarySeconds(10);
    QSignalSpy reports(&analyzer, &FocusAnalyzer::analysed);
    const int pictures = 30;
    for (int i = 0; i < pictures; ++i) {
        mailbox.post(picture, i * 0.04);
        // Waits for each report before the next post. The mailbox keeps only the newest picture,
        // so posting without waiting could drop some and picturesAnalysed would fall short.
        QVERIFY(reports.wait(5000));
    }
    const FocusReport report = reports.last().at(0).value<FocusReport>();
    QCOMPARE(report.picturesAnalysed, quint64(pictures));
    QCOMPARE(report.sheetFound, withSheet);
    QCOMPARE(report.figure.valid, withSheet);
    // Without a sheet there is no figure to hold against a truth, so the row ends here.
    if (!withSheet) {
        QVERIFY(report.edgeOutlines.isEmpty());
        return;
    }
    QVERIFY(report.edgeOutlines.size() >= 4);
    // The two lists run in parallel, one MTF50 for each outlined edge.
    QCOMPARE(report.edgeMtf50.size(), report.edgeOutlines.size());
    QCOMPARE(report.summary.pictures, pictures);
    // The Gaussian's own MTF50, as camera-sim logs it.
    const double truth = std::sqrt(std::log(2.0) / 2) / (M_PI * sigma);
    // Sigma 2 gives a truth of 0.5887 / (3.1416 * 2) = 0.094 cycles per pixel, and sigma 0.7 gives
    // 0.268. The figure may be off by less than 10 % either way.
    const double error = (report.figure.mtf50 - truth) / truth;
    qInfo("sigma %.2f: figure %.4f, truth %.4f (%+.1f %%), %d edges", sigma, report.figure.mtf50,
          truth, 100 * error, report.figure.edges);
    QVERIFY2(std::abs(error) < 0.10, qPrintable(QString::number(report.figure.mtf50)));
    // The sheet's scale in the picture turns cycles per pixel into line pairs per millimetre.
    QVERIFY(std::abs(report.figure.lpPerMm - report.figure.mtf50 * scale) <
            0.05 * report.figure.lpPerMm);
}

// Creates the application object, whose event loop the spy needs while it waits for reports.
QTEST_MAIN(TestFocusCheck)
#include "tst_focuscheck.moc"
