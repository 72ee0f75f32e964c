// The whole program against camera-sim: real libvlc with the project's RTSP input drawing into
// the real preview frame under X, and the real control link.
#include "apptestmain.h"
#include "appwidgets.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "fakeopener.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "pixels.h"
#include "toolbox.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace AppWidgets;

namespace {

const QString Camera = QStringLiteral("127.0.30.50");

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void operatorSession();
};

void TestEndToEnd::operatorSession()
{
    CameraSim sim(Camera, {"--calibration-time", "1"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    MessageBoxCatcher boxes;
    auto *frame = mainWindow()->findChild<QFrame *>("previewFrame");
    QVERIFY(frame);
    // Off the preview, so grabs of the frame show the video rather than the panel over it.
    toolBox()->move(500, 0);
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    QVERIFY2(Pixels::waitForBlack(frame, 3000), "the frame is black before any stream");
    // Waits look only at what the camera printed after the previous wait's line.
    int seen = 0;
    auto saw = [&sim, &seen](const QString &pattern, int timeoutMs = 3000) {
        const QString line = sim.waitForLine(QRegularExpression(pattern), timeoutMs, seen);
        if (!line.isEmpty())
            seen = sim.lines().lastIndexOf(line) + 1;
        if (line.isEmpty())
            qWarning("camera-sim never printed /%s/; it printed:\n%s", qPrintable(pattern),
                     qPrintable(sim.lines().join('\n')));
        return line;
    };

    // Step 1: the sheet the build made next to the program opens in the desktop's viewer.
    FakeOpener viewer(FakeOpener::Script, 0);
    QVERIFY(viewer.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QCoreApplication::applicationDirPath() + "/..");
    QTest::mouseClick(control("openPdf"), Qt::LeftButton);
    QDir::setCurrent(previous);
    QTRY_COMPARE_WITH_TIMEOUT(viewer.calls().size(), 1, 5000);
    QCOMPARE(viewer.calls().first().size(), 1);
    QVERIFY(viewer.calls().first().first().endsWith("/QUILLMERA_CALIBRATION.pdf"));

    // Step 4: connect and preview.
    QTest::keyClicks(control<QLineEdit>("ipEdit"), Camera);
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('\n')));
    QVERIFY(control("homeBtn")->isEnabled());
    QVERIFY2(Pixels::waitForPicture(frame, 20000), "the camera's picture reaches the frame");

    QTest::mouseClick(control("homeBtn"), Qt::LeftButton);
    QVERIFY(!saw("^recv \\d+ 81 01 06 04 FF  \\S").isEmpty());

    // Zooming while the button is held: the camera zooms and the preview follows at once.
    struct Zoom
    {
        QString button;
        QString start;
        QString direction;
    };
    const QVector<Zoom> zooms = {{"plusBtn", "81 01 04 07 23 FF", "tele"},
                                 {"minusBtn", "81 01 04 07 33 FF", "wide"}};
    int position = 0;
    for (const Zoom &zoom : zooms) {
        const QImage before = Pixels::grab(frame);
        QTest::mousePress(control(zoom.button), Qt::LeftButton);
        QVERIFY(!saw("^recv \\d+ " + zoom.start + "  \\S").isEmpty());
        QVERIFY(!saw("^state zoom moving " + zoom.direction).isEmpty());
        QTest::qWait(1500);
        const QImage during = Pixels::grab(frame);
        QTest::mouseRelease(control(zoom.button), Qt::LeftButton);
        // Where the zoom ended: stopped by the release, or at an end of its range first when a
        // loaded machine stretched the hold.
        const QString stopped =
            saw("^state zoom (stopped at|halted at \\S+ end) 0x[0-9A-Fa-f]{4}$");
        QVERIFY(!stopped.isEmpty());
        const int reached = stopped.section("0x", 1).toInt(nullptr, 16);
        if (zoom.direction == "tele")
            QVERIFY2(reached > position, qPrintable(stopped));
        else
            QVERIFY2(reached < position, qPrintable(stopped));
        position = reached;
        const double change = Pixels::difference(before, during);
        QVERIFY2(change > 4, qPrintable(QString("the preview barely changed while zooming "
                                                "(mean difference %1)")
                                            .arg(change)));
    }

    // Step 5: the calibration runs in the camera and completes.
    QTest::mouseClick(control("calibrateBtn"), Qt::LeftButton);
    QVERIFY(!saw("^recv \\d+ 81 0A 01 03 12 FF  \\S").isEmpty());
    QVERIFY(!saw("^state calibration running").isEmpty());
    QVERIFY(!saw("^state calibration done", 10000).isEmpty());

    // Every press reached the camera as its exact frame, one write each, nothing else.
    QStringList chunks;
    for (const QString &line : sim.lines()) {
        if (line.startsWith("chunk "))
            chunks << line.section(' ', 2);
    }
    QCOMPARE(chunks, (QStringList{"81 01 06 04 FF", "81 01 04 07 23 FF", "81 01 04 07 00 FF",
                                  "81 01 04 07 33 FF", "81 01 04 07 00 FF", "81 0A 01 03 12 FF"}));

    QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
    QVERIFY(!control("homeBtn")->isEnabled());
    QVERIFY(!saw("^close \\d+").isEmpty());
    QVERIFY2(Pixels::waitForBlack(frame, 2000), "the frame is black again after Disconnect");
    QCOMPARE(boxes.count(), 0);
}

QUILLMERA_APP_TEST_MAIN(TestEndToEnd)

#include "tst_endtoend.moc"
