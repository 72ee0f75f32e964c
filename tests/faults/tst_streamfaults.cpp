// Faults of the camera's RTSP server while its control link is fine, through the whole
// program (real libvlc with the project's RTSP input, camera-sim): the server dies
// mid-stream, its encoder hangs with the session open, or it accepts and never answers.
#include "apptestmain.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "operatordesk.h"
#include "pixels.h"
#include "processusage.h"
#include "ptzsocket.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QTcpSocket>
#include <QtTest>

namespace {
const QString GoodCamera = QStringLiteral("127.0.50.10");
const QString RefusingAddress = QStringLiteral("127.0.50.13");
// A stream without a picture must not pass for live: the preview is black within 3 s of the
// last picture. That holds on a busy machine too, where a slow stop would show it most.
const int DeadStreamBlackMs = 3000;
} // namespace

class TestStreamFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rtspServerFails_data();
    void rtspServerFails();

private:
    CameraSim good{GoodCamera};
};

void TestStreamFaults::initTestCase()
{
    QVERIFY2(good.start(), qPrintable(good.errorText()));
    OperatorDesk::arrange();
    const QString failure = OperatorDesk::warmUp(good, RefusingAddress);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestStreamFaults::cleanup()
{
    // A case that failed may leave the link in any state; the next case starts from none.
    if (QTest::currentTestFailed())
        CaliApp::instance()->ptzSocket()->findChild<QTcpSocket *>()->abort();
}

void TestStreamFaults::rtspServerFails_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("pictureFirst");
    QTest::addColumn<QString>("faultLine");
    // Whether the input gives up while the link is up (the preview must turn black then), or
    // still waits on the server when the operator disconnects.
    QTest::addColumn<bool>("inputEnds");

    QTest::newRow("dies mid-stream") << "127.0.50.11" << QStringList{"--stream-stop-after", "3"}
                                     << true << "^rtsp server stopped" << true;
    QTest::newRow("encoder hangs, session open")
        << "127.0.50.14" << QStringList{"--stream-hang-after", "3"} << true << "^rtsp stream hung"
        << true;
    QTest::newRow("accepts and never answers") << "127.0.50.12" << QStringList{"--rtsp-mute"}
                                               << false << "^rtsp mute \\d+ accept" << false;
}

void TestStreamFaults::rtspServerFails()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    QFETCH(bool, pictureFirst);
    QFETCH(QString, faultLine);
    QFETCH(bool, inputEnds);

    CameraSim camera(address, options);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    const ProcessUsage before = ProcessUsage::now();

    OperatorDesk::enterAddress(address);
    OperatorDesk::click("connectBtn");
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    if (pictureFirst)
        QVERIFY2(Pixels::waitForPicture(OperatorDesk::previewFrame(), 20000),
                 "the picture arrives before the server fails");
    QVERIFY2(!camera.waitForLine(QRegularExpression(faultLine), 10000).isEmpty(),
             qPrintable("the camera logged no " + faultLine));
    if (inputEnds) {
        // A picture that no longer changes must not pass for live.
        QElapsedTimer sinceLastPicture;
        sinceLastPicture.start();
        const bool black = Pixels::waitForBlack(OperatorDesk::previewFrame(), DeadStreamBlackMs);
        const qint64 lateMs = sinceLastPicture.elapsed();
        QVERIFY2(black, qPrintable(QStringLiteral("the preview still shows the last picture %1 ms "
                                                  "after the camera stopped sending")
                                       .arg(lateMs)));
        qInfo("preview black %lld ms after the camera stopped sending", sinceLastPicture.elapsed());
        QCOMPARE(boxes.count(), 0);
    } else {
        // Long enough for the input to be stuck in a read or a reconnection.
        QTest::qWait(1500);
    }

    // The link is the control channel, not the stream: it stays up and drives the camera.
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    const QString home = OperatorDesk::pressReaches(camera, "homeBtn", "81 01 06 04 FF");
    QVERIFY2(home.isEmpty(), qPrintable(home));
    QTest::mousePress(OperatorDesk::control("plusBtn"), Qt::LeftButton);
    QTest::qWait(100);
    QTest::mouseRelease(OperatorDesk::control("plusBtn"), Qt::LeftButton);
    QVERIFY2(
        !camera.waitForLine(QRegularExpression("^recv \\d+ 81 01 04 07 00 FF\\b"), 3000).isEmpty(),
        "the zoom's stop frame did not reach the camera");
    const QString calibrate =
        OperatorDesk::pressReaches(camera, "calibrateBtn", "81 0A 01 03 12 FF");
    QVERIFY2(calibrate.isEmpty(), qPrintable(calibrate));
    if (inputEnds)
        QVERIFY2(Pixels::isBlack(Pixels::grab(OperatorDesk::previewFrame())),
                 "the preview showed a picture again");

    // Disconnect has to stop an input that waits on a dead or silent server.
    const qint64 ms = OperatorDesk::click("disconnectBtn");
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("Disconnect took %1 ms").arg(ms)));
    QCOMPARE(OperatorDesk::cameraControls(), 0);
    QVERIFY2(Pixels::waitForBlack(OperatorDesk::previewFrame(), 3000),
             "the preview is black after Disconnect");
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
    const QString left = ProcessUsage::leftSince(before);
    QVERIFY2(left.isEmpty(), qPrintable(left));

    // The next connection plays again.
    const QString failure = OperatorDesk::serveSession(good);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QUILLMERA_APP_TEST_MAIN(TestStreamFaults)

#include "tst_streamfaults.moc"
