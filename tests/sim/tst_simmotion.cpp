// camera-sim's state over time: zoom moving, stopping and halting at its ends, the
// calibration's completion only after its run time, home completing when pan-tilt is back.

#include "camerasim.h"
#include "viscaclient.h"

#include <QtTest>

namespace {
// Each simulator started here listens on this loopback address. The sibling test programs use
// other 127.0.20.x addresses, so theirs and this one do not compete for one address.
const QString Address = QStringLiteral("127.0.20.2");
}

// Each test starts its own simulator, so zoom and pan-tilt begin at 0 with no socket held, and no
// test depends on another having run. Checks come from two sides: the replies and inquiries on the
// control port, and the state lines in the simulator's log.
class TestSimMotion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void zoomMovesAndStops();
    void zoomHaltsAtEnds();
    void zoomRateGrowsWithSpeed();
    void calibrationCompletesAfterRunTime();
    void homeCompletesWhenPanTiltIsBack();
    void socketsRunOutAndCancel();
};

// Samples the position three times while the zoom runs, stops it, then checks that the position
// holds and matches the logged one.
void TestSimMotion::zoomMovesAndStops()
{
    CameraSim sim(Address, {"--no-stream"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    QCOMPARE(client.zoomPosition(), 0);

    client.send(hexBytes("81 01 04 07 23 FF")); // the tool's zoom in
    // The acknowledgement and the completion both come while the lens still moves: a zoom command
    // completes once the movement has begun, not when it ends.
    QCOMPARE(client.replies(2).size(), 2);
    QList<int> positions;
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(250);
        positions << client.zoomPosition();
    }
    // The growth is strict, so the three samples must all fall before the tele end; two samples
    // taken at 0x4000 would be equal and fail.
    QVERIFY2(positions[0] > 0 && positions[1] > positions[0] && positions[2] > positions[1],
             qPrintable(QString("positions while zooming tele: %1 %2 %3")
                            .arg(positions[0])
                            .arg(positions[1])
                            .arg(positions[2])));

    client.send(hexBytes("81 01 04 07 00 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    const int stopped = client.zoomPosition();
    // The zoom runs on between the last sample and the stop, so the stopped position may lie
    // beyond that sample but not before it.
    QVERIFY(stopped >= positions[2]);
    // Below 0x4000 it was the command that ended the movement, not the tele end, which logs a
    // different line.
    QVERIFY(stopped < 0x4000);
    QTest::qWait(300);
    QCOMPARE(client.zoomPosition(), stopped);
    const QString line = sim.waitForLine(QRegularExpression("^state zoom stopped at "), 2000);
    // Four upper-case digits after a lower-case 0x: a position of 800 is 320 in hex and must be
    // logged as 0x0320. toUpper applies to the digits alone.
    QCOMPARE(line, "state zoom stopped at 0x" +
                       QString::number(stopped, 16).rightJustified(4, '0').toUpper());

    // Zoom out moves back toward wide.
    client.send(hexBytes("81 01 04 07 33 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    QTest::qWait(200);
    const int back = client.zoomPosition();
    QVERIFY2(back < stopped,
             qPrintable(QString("%1 after zoom out from %2").arg(back).arg(stopped)));
}

void TestSimMotion::zoomHaltsAtEnds()
{
    CameraSim sim(Address, {"--no-stream"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));

    // Speed 7 goes end to end in about 2 s.
    client.send(hexBytes("81 01 04 07 27 FF"));
    // The log is awaited before the replies are read, since the halt has no reply of its own: the
    // two replies belong to the start of the zoom.
    QVERIFY(!sim.waitForLine(QRegularExpression("^state zoom halted at tele end 0x4000$"), 6000)
                 .isEmpty());
    QCOMPARE(client.replies(2).size(), 2);
    QCOMPARE(client.zoomPosition(), 0x4000);
    // A second look after 200 ms shows that the position stays at the end, though no stop command
    // was sent.
    QTest::qWait(200);
    QCOMPARE(client.zoomPosition(), 0x4000);

    client.send(hexBytes("81 01 04 07 37 FF"));
    QVERIFY(!sim.waitForLine(QRegularExpression("^state zoom halted at wide end 0x0000$"), 6000)
                 .isEmpty());
    QCOMPARE(client.replies(2).size(), 2);
    QCOMPARE(client.zoomPosition(), 0);
}

// Measures three speeds by the same procedure and compares them by ratio, so no exact rate is
// fixed here.
void TestSimMotion::zoomRateGrowsWithSpeed()
{
    CameraSim sim(Address, {"--no-stream"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));

    // Distance per second for each speed, each from wide.
    auto rate = [&](int speed) {
        // Back to wide first, so that the position read later is itself the distance covered. At
        // wide already, the loop below ends on its first inquiry.
        client.send(hexBytes("81 01 04 07 37 FF"));
        client.replies(2);
        QElapsedTimer timer;
        timer.start();
        while (client.zoomPosition() != 0 && timer.elapsed() < 5000)
            QTest::qWait(50);
        // The low digit carries the speed: 7 gives 81 01 04 07 27 FF.
        client.send(QByteArray::fromHex("81010407") + char(0x20 + speed) + char(0xFF));
        timer.restart();
        client.replies(2);
        // Even speed 7, about 2 s for the whole range, covers only some 2460 of 16384 units in 0.3
        // s, so the tele end does not cut the measurement short.
        QTest::qWait(300);
        const int position = client.zoomPosition();
        // Divides by the time really taken, as replies and inquiry add to the 300 ms: 2400 units
        // in 0.32 s is 7500 units/s.
        const double seconds = timer.elapsed() / 1000.0;
        client.send(hexBytes("81 01 04 07 00 FF"));
        client.replies(2);
        return position / seconds;
    };
    const double slow = rate(0), middle = rate(3), fast = rate(7);
    // Without slow > 0, a speed 0 that does not move at all would pass the ratio checks.
    QVERIFY2(
        slow > 0 && middle > slow * 1.5 && fast > middle * 1.5,
        qPrintable(QString("units/s at speed 0, 3, 7: %1 %2 %3").arg(slow).arg(middle).arg(fast)));
}

void TestSimMotion::calibrationCompletesAfterRunTime()
{
    CameraSim sim(Address, {"--no-stream", "--calibration-time", "1.5"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));

    QElapsedTimer timer;
    client.send(hexBytes("81 0A 01 03 12 FF"));
    timer.start();
    QCOMPARE(client.replies(1).join().toHex(' '), hexBytes("90 41 FF").toHex(' '));
    QVERIFY(!sim.waitForLine(QRegularExpression("^state calibration running 1500 ms$"), 2000)
                 .isEmpty());
    // Inquiries are still answered meanwhile, and no completion comes early.
    QCOMPARE(client.zoomPosition(), 0);
    // Listens until 1000 ms after the start, well before the 1500 ms run ends: with 200 ms gone it
    // reads for 800 ms. qMax keeps the time from going negative on a slow machine.
    const QByteArray early = client.readFor(int(qMax<qint64>(0, 1000 - timer.elapsed())));
    QVERIFY2(early.isEmpty(), early.toHex(' ').constData());

    const QList<QByteArray> completion = client.replies(1, 5000);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(completion.join().toHex(' '), hexBytes("90 51 FF").toHex(' '));
    // The timer starts just after the send, so the simulator may begin slightly earlier; 100 ms
    // are allowed for that.
    QVERIFY2(elapsed >= 1400, qPrintable(QString("completion after %1 ms").arg(elapsed)));
    QVERIFY(!sim.waitForLine(QRegularExpression("^state calibration done$"), 1000).isEmpty());

    // Done: a new one may start.
    client.send(hexBytes("81 0A 01 03 12 FF"));
    // A calibration still running would be answered with 90 62 41 FF instead.
    QCOMPARE(client.replies(1).join().toHex(' '), hexBytes("90 41 FF").toHex(' '));
}

void TestSimMotion::homeCompletesWhenPanTiltIsBack()
{
    CameraSim sim(Address, {"--no-stream"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));

    client.send(hexBytes("81 01 06 01 18 14 02 01 FF")); // right and up, full speed
    QCOMPARE(client.replies(2).size(), 2);
    QTest::qWait(400);
    client.send(hexBytes("81 01 06 01 18 14 03 03 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    client.send(hexBytes("81 09 06 12 FF"));
    const QByteArray moved = client.replies(1).join();
    QCOMPARE(moved.size(), 11);
    // The camera must really be away from home, or the home command below would have no way to go
    // and its timing would prove nothing.
    QVERIFY2(moved != hexBytes("90 50 00 00 00 00 00 00 00 00 FF"), moved.toHex(' ').constData());

    QElapsedTimer timer;
    client.send(hexBytes("81 01 06 04 FF"));
    timer.start();
    QCOMPARE(client.replies(1).join().toHex(' '), hexBytes("90 41 FF").toHex(' '));
    const QByteArray done = client.replies(1, 5000).join();
    QCOMPARE(done.toHex(' '), hexBytes("90 51 FF").toHex(' '));
    // Only a lower bound: an answer sent without waiting for the way back would come sooner.
    QVERIFY2(timer.elapsed() >= 50,
             qPrintable(QString("home done after %1 ms").arg(timer.elapsed())));
    client.send(hexBytes("81 09 06 12 FF"));
    // Inquired right after the completion, the position must be exactly zero, so the completion
    // cannot have been sent on the way.
    QCOMPARE(client.replies(1).join().toHex(' '),
             hexBytes("90 50 00 00 00 00 00 00 00 00 FF").toHex(' '));
    QVERIFY(!sim.waitForLine(QRegularExpression("^state pan-tilt home$"), 1000).isEmpty());
}

void TestSimMotion::socketsRunOutAndCancel()
{
    // 30 s outlasts the test's waits, so socket 1 stays held until the cancel.
    CameraSim sim(Address, {"--no-stream", "--calibration-time", "30"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    // Drives away from home first, so that the way back takes long enough to hold socket 2 while
    // the third command arrives.
    client.send(hexBytes("81 01 06 01 18 14 01 03 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    QTest::qWait(500);
    client.send(hexBytes("81 01 06 01 18 14 03 03 FF"));
    QCOMPARE(client.replies(2).size(), 2);

    // Calibration on socket 1, the way home on socket 2: a third command finds no socket.
    client.send(hexBytes("81 0A 01 03 12 FF 81 01 06 04 FF 81 01 04 07 23 FF"));
    QCOMPARE(client.replies(3).join().toHex(' '),
             hexBytes("90 41 FF 90 42 FF 90 60 03 FF").toHex(' '));
    // Cancelling socket 1 ends the calibration; home still completes on socket 2.
    client.send(hexBytes("81 21 FF"));
    // The low digit of the second byte is the socket: 61 is an error on socket 1, and 04 says the
    // command was cancelled.
    QCOMPARE(client.replies(1).join().toHex(' '), hexBytes("90 61 04 FF").toHex(' '));
    QVERIFY(!sim.waitForLine(QRegularExpression("^state calibration cancelled$"), 1000).isEmpty());
    QCOMPARE(client.replies(1, 5000).join().toHex(' '), hexBytes("90 52 FF").toHex(' '));
    client.send(hexBytes("81 01 04 07 23 FF"));
    // With both sockets free again, the command refused before is accepted, on socket 1.
    QCOMPARE(client.replies(2).join().toHex(' '), hexBytes("90 41 FF 90 51 FF").toHex(' '));
}

QTEST_GUILESS_MAIN(TestSimMotion)
#include "tst_simmotion.moc"
