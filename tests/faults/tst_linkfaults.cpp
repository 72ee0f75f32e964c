// Faults of the camera's control link, through the whole program (real libvlc with the
// project's RTSP input, camera-sim): a camera that drops the link mid-stream, one that floods
// the link, one that never reads it, and one whose port never answers a connect.
#include "apptestmain.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "fulllistener.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "operatordesk.h"
#include "pixels.h"
#include "processusage.h"
#include "ptzsocket.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

namespace {

const QString GoodCamera = QStringLiteral("127.0.50.1");
const QString DroppingCamera = QStringLiteral("127.0.50.2");
const QString FloodingCamera = QStringLiteral("127.0.50.3");
const QString DeafCamera = QStringLiteral("127.0.50.4");
const QString HangingPort = QStringLiteral("127.0.50.5");
const QString StreamlessCamera = QStringLiteral("127.0.50.6");
const QString RefusingAddress = QStringLiteral("127.0.50.7");

const QString ConnectFailed = QStringLiteral("Can not connect to the specific camera. ");

// The flooding camera's unsolicited bytes. Between two reads a link that drops them holds none
// of them, however slow the reader (0 to 17 KiB measured, alone and beside a busy loop on one
// of its two cores); one that keeps them grows with the flood (by 512 MiB at the peak). A
// sixteenth of the flood lies far from both.
const int FloodMiB = 256;
const qint64 FloodGrowthBoundKiB = FloodMiB * 1024 / 16;

// What the program's allocated blocks hold now. Not the resident size: that also counts freed
// blocks the allocator keeps for later, among them the largest read buffer so far, which is
// larger the slower the reader (5.6 to 16.2 MiB over a flood).
qint64 heldKiB()
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
#else
    // The sanitizer's allocator counts its live bytes already.
    return ProcessUsage::now().memoryKiB;
#endif
}

QTcpSocket *innerSocket()
{
    return CaliApp::instance()->ptzSocket()->findChild<QTcpSocket *>();
}

} // namespace

class TestLinkFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cameraClosesMidStream();
    void cameraFloods();
    void connectTimesOut();
    void cameraNeverReads();

private:
    CameraSim good{GoodCamera};
};

void TestLinkFaults::initTestCase()
{
    QVERIFY2(good.start(), qPrintable(good.errorText()));
    OperatorDesk::arrange();
    const QString failure = OperatorDesk::warmUp(good, RefusingAddress);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestLinkFaults::cleanup()
{
    // A case that failed may leave the link in any state; the next case starts from none.
    if (QTest::currentTestFailed())
        innerSocket()->abort();
}

void TestLinkFaults::cameraClosesMidStream()
{
    CameraSim camera(DroppingCamera, {"--close-after", "8"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    const ProcessUsage before = ProcessUsage::now();

    OperatorDesk::enterAddress(DroppingCamera);
    OperatorDesk::click("connectBtn");
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    QVERIFY2(Pixels::waitForPicture(OperatorDesk::previewFrame(), 7000),
             "the picture arrives before the camera drops the link");
    QVERIFY2(!camera.waitForLine(QRegularExpression("^close 1 after"), 10000).isEmpty(),
             "the camera closed the link");

    // The drop alone tells the program: controls off, stream stopped, no message.
    QTRY_COMPARE_WITH_TIMEOUT(OperatorDesk::cameraControls(), 0, 3000);
    QVERIFY2(Pixels::waitForBlack(OperatorDesk::previewFrame(), 3000),
             "the preview is black after the drop");
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
    const QString left = ProcessUsage::leftSince(before);
    QVERIFY2(left.isEmpty(), qPrintable(left));

    const QString failure = OperatorDesk::serveSession(good);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestLinkFaults::cameraFloods()
{
    // Without a stream, so that the memory counted is the link's and not the video's.
    CameraSim streamless(StreamlessCamera, {"--no-stream"});
    CameraSim camera(FloodingCamera, {"--no-stream", "--flood", QString::number(FloodMiB)});
    QVERIFY2(streamless.start(), qPrintable(streamless.errorText()));
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    // A first stream-less session: the failed stream start's own allocations are not the
    // flood's.
    OperatorDesk::enterAddress(StreamlessCamera);
    OperatorDesk::click("connectBtn");
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    QTest::qWait(1000);
    OperatorDesk::click("disconnectBtn");
    QTest::qWait(200);
    const ProcessUsage before = ProcessUsage::now();

    OperatorDesk::enterAddress(FloodingCamera);
    OperatorDesk::click("connectBtn");
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    const qint64 heldBeforeKiB = heldKiB();
    qint64 peakKiB = heldBeforeKiB;
    QElapsedTimer timer;
    timer.start();
    // All is queued once the camera says so; then the last bytes drain from the kernel.
    while (camera.waitForLine(QRegularExpression("^flood 1 queued all"), 20).isEmpty()) {
        peakKiB = qMax(peakKiB, heldKiB());
        QVERIFY2(timer.elapsed() < 120000, "the camera's flood did not go out within 120 s");
    }
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(20);
        peakKiB = qMax(peakKiB, heldKiB());
    }
    QCOMPARE(innerSocket()->bytesAvailable(), qint64(0));
    const qint64 growthKiB = peakKiB - heldBeforeKiB;
    qInfo("%d MiB flood in %lld ms, allocated memory peak %lld KiB above %lld KiB (bound %lld "
          "KiB); before %s, after %s",
          FloodMiB, timer.elapsed(), growthKiB, heldBeforeKiB, FloodGrowthBoundKiB,
          qPrintable(before.toString()), qPrintable(ProcessUsage::now().toString()));
    QVERIFY2(growthKiB < FloodGrowthBoundKiB,
             qPrintable(QStringLiteral("memory grew by %1 KiB during a %2 MiB flood: the link "
                                       "keeps a part of what the camera sends")
                            .arg(growthKiB)
                            .arg(FloodMiB)));

    const qint64 ms = OperatorDesk::click("disconnectBtn");
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("Disconnect took %1 ms").arg(ms)));
    QCOMPARE(OperatorDesk::cameraControls(), 0);
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
    const QString left = ProcessUsage::leftSince(before);
    QVERIFY2(left.isEmpty(), qPrintable(left));

    const QString failure = OperatorDesk::serveSession(good);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestLinkFaults::connectTimesOut()
{
    FullListener port(HangingPort, 5678);
    QVERIFY2(port.start(), qPrintable(port.errorText()));
    MessageBoxCatcher boxes;
    const ProcessUsage before = ProcessUsage::now();

    OperatorDesk::enterAddress(HangingPort);
    const qint64 ms = OperatorDesk::click("connectBtn");
    // The 5000 ms limit, then the message, which comes once the click has returned.
    QVERIFY2(ms >= 4900 && ms < 7000,
             qPrintable(QStringLiteral("the attempt ended after %1 ms").arg(ms)));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 3000);
    const MessageBoxCatcher::Box box = boxes.boxes().first();
    QVERIFY2(box.text.startsWith(ConnectFailed) && box.text.size() > ConnectFailed.size(),
             qPrintable(box.text));
    QCOMPARE(box.title, QString());
    QCOMPARE(OperatorDesk::cameraControls(), 0);
    const QString left = ProcessUsage::leftSince(before);
    QVERIFY2(left.isEmpty(), qPrintable(left));

    const QString failure = OperatorDesk::serveSession(good);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestLinkFaults::cameraNeverReads()
{
    CameraSim camera(DeafCamera, {"--no-read"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    const ProcessUsage before = ProcessUsage::now();

    OperatorDesk::enterAddress(DeafCamera);
    OperatorDesk::click("connectBtn");
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    QVERIFY2(Pixels::waitForPicture(OperatorDesk::previewFrame(), 20000),
             "the deaf camera's picture reaches the preview");

    // Far more frames than an operator could press, until the kernel takes no more and the
    // frames wait in the program: the state in which a blocking write would hang.
    PTZSocket *link = CaliApp::instance()->ptzSocket();
    qint64 sent = 0;
    while (innerSocket()->bytesToWrite() < 1024 * 1024) {
        for (int i = 0; i < 20000; ++i)
            link->sendHome();
        sent += 20000 * 5;
        QTest::qWait(10);
        QVERIFY2(sent < 256 * 1024 * 1024, "256 MiB of frames went out to a camera that "
                                           "never reads");
    }

    // Each of the operator's presses returns at once, and the event loop keeps running.
    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
    heartbeat.start(10);
    for (const char *button : {"homeBtn", "plusBtn", "minusBtn", "calibrateBtn"}) {
        const qint64 ms = OperatorDesk::click(button);
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 took %2 ms").arg(button).arg(ms)));
    }
    QTest::qWait(300);
    QVERIFY2(ticks > 0, "the event loop ran while frames waited for the camera");

    const qint64 ms = OperatorDesk::click("disconnectBtn");
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("Disconnect took %1 ms").arg(ms)));
    // Frames the camera never took must not keep the link open after the operator's Disconnect.
    QTRY_VERIFY2_WITH_TIMEOUT(OperatorDesk::cameraControls() == 0,
                              qPrintable(QStringLiteral("after Disconnect the link is in state %1 "
                                                        "with %2 bytes unsent; controls enabled")
                                             .arg(int(innerSocket()->state()))
                                             .arg(innerSocket()->bytesToWrite())),
                              1000);
    QVERIFY2(Pixels::waitForBlack(OperatorDesk::previewFrame(), 3000),
             "the preview is black after Disconnect");
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
    const QString left = ProcessUsage::leftSince(before);
    QVERIFY2(left.isEmpty(), qPrintable(left));

    const QString failure = OperatorDesk::serveSession(good);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QUILLMERA_APP_TEST_MAIN(TestLinkFaults)

#include "tst_linkfaults.moc"
