// The installer's journey with the real programs: the tool (its real application object, its
// windows and link, driven as the operator drives it) calibrates camera A and then camera B,
// while quillmera-focus, started beside it in the same desktop session, follows it with no
// click of its own: two rows in the record, each with its own camera's before, within 10 % of
// what camera-sim logs as the truth.
#include "apptestmain.h"
#include "appwidgets.h"
#include "calibrationannouncer.h"
#include "childprocess.h"
#include "focustestcamera.h"
#include "historyrows.h"
#include "messageboxcatcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#ifndef QUILLMERA_FOCUS_PATH
#define QUILLMERA_FOCUS_PATH "quillmera-focus"
#endif

using namespace AppWidgets;

namespace {

bool within(const QString &measured, double truth)
{
    bool ok = false;
    const double value = measured.toDouble(&ok);
    return ok && truth > 0 && std::abs(value - truth) / truth < 0.10;
}

} // namespace

class TestFocusJourney : public QObject
{
    Q_OBJECT

private slots:
    void twoCamerasInTurn();

private:
    // Connects the tool to the camera and waits until Focus Check plays it too and has had
    // time to read its figure; then presses Calibrate and waits for the row.
    void calibrate(FocusTestCamera &camera, int rows);

    QTemporaryDir data;
};

void TestFocusJourney::calibrate(FocusTestCamera &camera, int rows)
{
    const int from = camera.sim().lines().size();
    auto *ip = control<QLineEdit>("ipEdit");
    ip->clear();
    QTest::keyClicks(ip, camera.sim().address());
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QVERIFY(control("calibrateBtn")->isEnabled());
    // The tool's preview and Focus Check's own stream.
    const QRegularExpression play(QStringLiteral("^rtsp client \\d+ play"));
    const auto plays = [&camera, &play, from] {
        return camera.sim().lines().mid(from).filter(play).size();
    };
    camera.sim().waitForLine(play, 20000, from);
    QTRY_VERIFY2_WITH_TIMEOUT(plays() >= 2,
                              qPrintable("Focus Check did not play the camera the tool connected "
                                         "to:\n" +
                                         camera.sim().lines().mid(from).join('\n')),
                              30000);
    // Its first pictures, the sheet found and a second of figures, on a busy machine.
    QTest::qWait(12000);
    QTest::mouseClick(control("calibrateBtn"), Qt::LeftButton);
    QVERIFY(!camera.sim()
                 .waitForLine(QRegularExpression("^state calibration done"), 20000, from)
                 .isEmpty());
    // The figure settles (three seconds at least) and the row is written.
    const QString record = data.filePath("Quillmera/quillmera-focus/focus-history.csv");
    QTRY_COMPARE_WITH_TIMEOUT(HistoryRows::read(record).size(), rows, 60000);
}

void TestFocusJourney::twoCamerasInTurn()
{
    QVERIFY(data.isValid());
    MessageBoxCatcher boxes;
    FocusTestCamera a(QStringLiteral("127.0.170.20"), 2.0);
    FocusTestCamera b(QStringLiteral("127.0.170.21"), 1.5);
    QVERIFY2(a.start(), qPrintable(a.errorText()));
    QVERIFY2(b.start(), qPrintable(b.errorText()));
    const double truthA = a.truthMtf50();
    const double truthB = b.truthMtf50();
    QVERIFY(truthA > 0 && truthB > truthA);

    // Focus Check as the installer starts it, in the same desktop session (its channel's
    // folder comes from the test's environment, as the tool's did).
    ChildProcess focus;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    focus.setProcessEnvironment(env);
    focus.setProcessChannelMode(QProcess::ForwardedChannels);
    focus.start(QStringLiteral(QUILLMERA_FOCUS_PATH), QStringList());
    QVERIFY(focus.waitForStarted(10000));
    auto *announcer = qApp->findChild<CalibrationAnnouncer *>();
    QVERIFY2(announcer, "the tool has no announcer");
    QTRY_VERIFY_WITH_TIMEOUT(announcer->isHeard(), 30000);

    toolBox()->move(500, 0);
    calibrate(a, 1);
    calibrate(b, 2);
    QCOMPARE(boxes.count(), 0);

    const auto rows =
        HistoryRows::read(data.filePath("Quillmera/quillmera-focus/focus-history.csv"));
    QCOMPARE(rows.size(), 2);
    const double truthAfter = a.truthMtf50();
    QVERIFY(truthAfter > truthB);
    for (int i = 0; i < 2; ++i) {
        const auto &row = rows.at(i);
        const QString line = QStringList(row.values()).join(' ');
        qInfo("row %d: %s", i + 1, qPrintable(line));
        QCOMPARE(row.value("camera"), (i ? b : a).sim().address());
        QCOMPARE(row.value("calibration"), QStringLiteral("completed"));
        QVERIFY2(within(row.value("before_mtf50"), i ? truthB : truthA), qPrintable(line));
        QVERIFY2(within(row.value("after_mtf50"), truthAfter), qPrintable(line));
        QCOMPARE(row.value("verdict"), QStringLiteral("improved"));
        QCOMPARE(row.value("picture"), QStringLiteral("1280x720"));
    }
    QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
    focus.end();
}

QUILLMERA_APP_TEST_MAIN(TestFocusJourney)
#include "tst_focusjourney.moc"
