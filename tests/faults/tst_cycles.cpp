// 200 connections and disconnections through the tool box against camera-sim, with the real
// libvlc and the project's RTSP input, each cut at another point of the stream's start: once
// the first ten have set up whatever is made only once, nothing may grow, and a stop leaves no
// freed memory with the allocator.
#include "apptestmain.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "operatordesk.h"
#include "pixels.h"
#include "playerstop.h"
#include "processusage.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QtTest>
#include <algorithm>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#define QUILLMERA_GLIBC_MALLOC
#endif

namespace {
const QString Camera = QStringLiteral("127.0.50.20");
const QString RefusingAddress = QStringLiteral("127.0.50.21");
const int Cycles = 200;
const int Settling = 10;
// Growth that 190 lost players or pictures would exceed many times over (one 1280 x 720
// picture a cycle is 260 MiB), and that the allocator's own fluctuation stays under.
const qint64 MemoryBoundKiB = 16 * 1024;
// After Disconnect the frame is black within a few hundred milliseconds, whatever the stop of
// the player takes.
const int BlackAfterDisconnectMs = 700;
// A stop that has not ended by then hangs.
const int StopHangMs = 10000;

#if defined(QUILLMERA_GLIBC_MALLOC)
// A stop gives back all but a few pages; one 1280 x 720 picture is 1.4 MiB.
const qint64 HeldBackBoundKiB = 4 * 1024;

// Resident memory that glibc's allocator holds freed and would hand back to the system now:
// what a stop must already have given back.
qint64 heldBackKiB()
{
    const qint64 before = ProcessUsage::now().memoryKiB;
    malloc_trim(0);
    return before - ProcessUsage::now().memoryKiB;
}
#endif
} // namespace

class TestCycles : public QObject
{
    Q_OBJECT

private slots:
    void connectDisconnect();
};

void TestCycles::connectDisconnect()
{
    CameraSim camera(Camera);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    OperatorDesk::arrange();
    const QString warm = OperatorDesk::warmUp(camera, RefusingAddress);
    QVERIFY2(warm.isEmpty(), qPrintable(warm));
    MessageBoxCatcher boxes;

    OperatorDesk::enterAddress(Camera);
    ProcessUsage settled;
    qint64 slowestDisconnect = 0;
    QVector<qint64> stops;
    QElapsedTimer stop;
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        OperatorDesk::click("connectBtn");
        QVERIFY2(OperatorDesk::cameraControls() == 1,
                 qPrintable(QStringLiteral("cycle %1 did not connect: %2")
                                .arg(cycle)
                                .arg(boxes.texts().join('|'))));
        // Cut the stream's start at a new point each time (the RTSP handshake, the first
        // packets, decoding), and every twentieth time let the picture come.
        const bool picture = cycle % 20 == 0;
        if (picture)
            QVERIFY2(Pixels::waitForPicture(OperatorDesk::previewFrame(), 20000),
                     qPrintable(QStringLiteral("no picture in cycle %1").arg(cycle)));
        else
            QTest::qWait((cycle % 10) * 40);
        // The stream of this cycle may still wait for the previous cycle's stop.
        stop.start();
        const qint64 ms = OperatorDesk::click("disconnectBtn");
        slowestDisconnect = qMax(slowestDisconnect, ms);
        QVERIFY2(
            ms < 1000,
            qPrintable(QStringLiteral("Disconnect in cycle %1 took %2 ms").arg(cycle).arg(ms)));
        QVERIFY2(OperatorDesk::cameraControls() == 0,
                 qPrintable(QStringLiteral("cycle %1 left controls enabled").arg(cycle)));
        if (picture)
            QVERIFY2(Pixels::waitForBlack(OperatorDesk::previewFrame(), BlackAfterDisconnectMs),
                     qPrintable(QStringLiteral("the last picture was still in the frame %1 ms "
                                               "after Disconnect in cycle %2")
                                    .arg(stop.elapsed())
                                    .arg(cycle)));
        // How long libvlc's stop itself takes: nothing waits for it, but the next stream does.
        // Every other cycle connects again at once, while the stop still runs.
        if (cycle % 2 == 0) {
            QVERIFY2(QTest::qWaitFor([] { return PlayerStop::pending() == 0; }, StopHangMs),
                     qPrintable(QStringLiteral("the stop of cycle %1 hangs").arg(cycle)));
            stops.append(stop.elapsed());
        }
#if defined(QUILLMERA_GLIBC_MALLOC)
        // The decoded pictures of a stream that played are freed by the stop; kept by the
        // allocator they are tens of MiB each time, which a growth bound sees only sometimes.
        if (cycle % 20 == 0) {
            QTest::qWait(200);
            const qint64 held = heldBackKiB();
            QVERIFY2(held < HeldBackBoundKiB,
                     qPrintable(QStringLiteral("after the stop of cycle %1 the allocator still "
                                               "holds %2 KiB freed")
                                    .arg(cycle)
                                    .arg(held)));
        }
#endif
        if (cycle == Settling) {
            QTest::qWait(200);
            settled = ProcessUsage::now();
        }
    }
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
    QTest::qWait(200);
    const QString left = ProcessUsage::leftSince(settled);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const ProcessUsage last = ProcessUsage::now();
    std::sort(stops.begin(), stops.end());
    qInfo("after %d cycles: %s; after %d: %s; slowest Disconnect %lld ms; stops from Disconnect "
          "to their end: median %lld ms, 90th percentile %lld ms, slowest %lld ms",
          Settling, qPrintable(settled.toString()), Cycles, qPrintable(last.toString()),
          slowestDisconnect, stops.at(stops.size() / 2), stops.at(stops.size() * 9 / 10),
          stops.last());
    QVERIFY2(last.memoryKiB - settled.memoryKiB < MemoryBoundKiB,
             qPrintable(QStringLiteral("memory grew by %1 KiB over %2 cycles")
                            .arg(last.memoryKiB - settled.memoryKiB)
                            .arg(Cycles - Settling)));

    const QString failure = OperatorDesk::serveSession(camera);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QUILLMERA_APP_TEST_MAIN(TestCycles)

#include "tst_cycles.moc"
