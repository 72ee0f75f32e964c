// camera-sim's control port: each frame's exact replies, framing across reads, and several
// controllers at once.

#include "camerasim.h"
#include "viscaclient.h"

#include <QtTest>

namespace {
// The simulator's loopback address for this program; the sibling tests use others.
const QString Address = QStringLiteral("127.0.20.1");
}

// Two table-driven tests and one with three connections. The tables hold bytes to send and the
// exact bytes expected back, and each test then reads on for a while to catch surplus replies. The
// number after recv, send, chunk, drop, accept and close in the log is the connection's, counted
// from 1 for each new simulator.
class TestSimProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replies_data();
    void replies();
    void framing_data();
    void framing();
    void concurrentControllers();
};

void TestSimProtocol::replies_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("meaning"); // in the recv line of the last frame

    // Short enough that a calibration's completion falls within the test's waits, long enough that
    // the frame sent along with it finds the calibration still running.
    const QStringList fastCal{"--calibration-time", "0.1"};
    auto row = [&](const char *name, const char *frames, const char *expected, const char *meaning,
                   const QStringList &options = {}) {
        // A row's own options come after the shared ones: the last rows run with --no-stream
        // --calibration-time 0.1 --not-executable.
        QTest::newRow(name) << (QStringList{"--no-stream"} + fastCal + options) << hexBytes(frames)
                            << hexBytes(expected) << QString(meaning);
    };
    // The five frames the recalibration tool sends.
    row("home", "81 01 06 04 FF", "90 41 FF 90 51 FF", "home");
    row("zoom in", "81 01 04 07 23 FF", "90 41 FF 90 51 FF", "zoom tele (speed 3)");
    row("zoom out", "81 01 04 07 33 FF", "90 41 FF 90 51 FF", "zoom wide (speed 3)");
    row("zoom stop", "81 01 04 07 00 FF", "90 41 FF 90 51 FF", "zoom stop");
    row("focus calibration", "81 0A 01 03 12 FF", "90 41 FF 90 51 FF", "focus calibration");
    // More of the camera's commands.
    row("zoom tele standard", "81 01 04 07 02 FF", "90 41 FF 90 51 FF", "zoom tele (standard)");
    row("zoom wide speed 7", "81 01 04 07 37 FF", "90 41 FF 90 51 FF", "zoom wide (speed 7)");
    row("pan-tilt stop", "81 01 06 01 05 05 03 03 FF", "90 41 FF 90 51 FF", "pan-tilt stop");
    row("pan-tilt reset", "81 01 06 05 FF", "90 41 FF 90 51 FF", "pan-tilt reset");
    row("power on when on", "81 01 04 00 02 FF", "90 41 FF 90 51 FF", "power on");
    // Inquiries.
    row("inquiry power", "81 09 04 00 FF", "90 50 02 FF", "inquiry power");
    // A position is spread over four bytes, one hex digit in each.
    row("inquiry zoom at wide", "81 09 04 47 FF", "90 50 00 00 00 00 FF", "inquiry zoom position");
    row("inquiry pan-tilt at home", "81 09 06 12 FF", "90 50 00 00 00 00 00 00 00 00 FF",
        "inquiry pan-tilt position");
    row("zoom to wide end stays there", "81 01 04 07 37 FF 81 09 04 47 FF",
        "90 41 FF 90 51 FF 90 50 00 00 00 00 FF", "inquiry zoom position");
    // Power.
    row("power off, inquiry", "81 01 04 00 03 FF 81 09 04 00 FF", "90 41 FF 90 51 FF 90 50 03 FF",
        "inquiry power");
    // The power-off completes normally; only the home after it is refused, with 90 61 41 FF in
    // place of both acknowledgement and completion.
    row("home while off", "81 01 04 00 03 FF 81 01 06 04 FF", "90 41 FF 90 51 FF 90 61 41 FF",
        "home");
    row("zoom while off", "81 01 04 00 03 FF 81 01 04 07 23 FF", "90 41 FF 90 51 FF 90 61 41 FF",
        "zoom tele");
    row("calibration while off", "81 01 04 00 03 FF 81 0A 01 03 12 FF",
        "90 41 FF 90 51 FF 90 61 41 FF", "focus calibration");
    // Unlike commands, inquiries are answered with the power off.
    row("inquiry while off", "81 01 04 00 03 FF 81 09 04 47 FF",
        "90 41 FF 90 51 FF 90 50 00 00 00 00 FF", "inquiry zoom position");
    row("power on again", "81 01 04 00 03 FF 81 01 04 00 02 FF 81 01 06 04 FF",
        "90 41 FF 90 51 FF 90 41 FF 90 51 FF 90 41 FF 90 51 FF", "home");
    // Command sockets: a running calibration holds socket 1.
    row("second command on socket 2", "81 0A 01 03 12 FF 81 01 04 07 23 FF",
        "90 41 FF 90 42 FF 90 52 FF 90 51 FF", "zoom tele");
    // The second calibration is refused on socket 2 (62), the one it would have used, while the
    // first runs on and completes on socket 1 (51).
    row("calibration while calibrating", "81 0A 01 03 12 FF 81 0A 01 03 12 FF",
        "90 41 FF 90 62 41 FF 90 51 FF", "focus calibration");
    // 61 04 takes the place of the completion. The quiet time in replies() outlasts the 0.1 s
    // calibration, so a completion sent all the same would be caught.
    row("cancel calibration", "81 0A 01 03 12 FF 81 21 FF", "90 41 FF 90 61 04 FF",
        "cancel socket 1");
    // Nothing runs on socket 2, so the error is 05, no such socket, and not the 04 of a cancelled
    // command.
    row("cancel with nothing pending", "81 22 FF", "90 62 05 FF", "cancel socket 2");
    // The order counts: power off is acknowledged on socket 2, then the calibration on socket 1 is
    // reported cancelled, and only then does power off complete.
    row("power off cancels calibration", "81 0A 01 03 12 FF 81 01 04 00 03 FF",
        "90 41 FF 90 42 FF 90 61 04 FF 90 52 FF", "power off");
    // Errors.
    row("unknown command", "81 01 04 99 FF", "90 60 02 FF", "unknown command");
    row("unknown inquiry", "81 09 7E 7E FF", "90 60 02 FF", "unknown command");
    row("zoom bad parameter", "81 01 04 07 45 FF", "90 60 02 FF", "zoom with bad parameter");
    // Speeds end at 7: 27 is accepted, 28 is not.
    row("zoom speed 8", "81 01 04 07 28 FF", "90 60 02 FF", "zoom with bad parameter");
    row("home with extra byte", "81 01 06 04 00 FF", "90 60 02 FF", "unknown command");
    row("header only", "81 FF", "90 60 02 FF", "malformed");
    // The FF comes only after 16 bytes without one. The whole run gets a single error, with no
    // second one for the late terminator.
    row("no terminator in 16 bytes", "81 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 FF",
        "90 60 02 FF", "malformed");
    row("cancel socket 3", "81 23 FF", "90 60 02 FF", "cancel of socket 3");
    row("pan-tilt bad speed", "81 01 06 01 00 05 03 03 FF", "90 60 02 FF", "bad parameters");
    // Broadcasts and other cameras' frames.
    row("address set", "88 30 01 FF", "88 30 02 FF", "address set");
    // A broadcast comes back as it was sent, whereas the same command addressed to camera 1, in
    // the next row, gets a plain 90 50 FF.
    row("IF clear broadcast", "88 01 00 01 FF", "88 01 00 01 FF", "IF clear");
    row("IF clear", "81 01 00 01 FF", "90 50 FF", "IF clear");
    // Silence is the expected result: no reply, not even an error, though the frame is still
    // logged with its meaning.
    row("frame for camera 2", "82 01 06 04 FF", "", "for camera 2");
    // --not-executable refuses every command and still answers inquiries.
    row("not-executable home", "81 01 06 04 FF", "90 61 41 FF", "home", {"--not-executable"});
    row("not-executable calibration", "81 0A 01 03 12 FF", "90 61 41 FF", "focus calibration",
        {"--not-executable"});
    row("not-executable inquiry", "81 09 04 00 FF", "90 50 02 FF", "inquiry power",
        {"--not-executable"});
}

// Sends a row's frames in a single write, compares the replies byte for byte, then checks that the
// log agrees with what went over the wire.
void TestSimProtocol::replies()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, expected);
    QFETCH(QString, meaning);

    CameraSim sim(Address, options);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    client.send(frames);

    // FF ends each reply and occurs nowhere else in it, so counting it counts the replies: 90 41
    // FF 90 51 FF is two. An empty expectation gives 0.
    const int count = expected.count(char(0xFF));
    const QByteArray got = client.replies(count, 5000).join();
    QCOMPARE(got.toHex(' '), expected.toHex(' '));
    // Nothing more comes: no late completion, no second answer (calibration runs 0.1 s here).
    QCOMPARE(client.readFor(400).toHex(' '), QByteArray());

    // The log tells each frame and reply with its meaning.
    const QStringList lines = sim.lines();
    // Waits for the line instead of searching the list just taken, since a log line may arrive
    // later than the reply it belongs to. Two spaces part the bytes from the meaning, and escape()
    // keeps the brackets in texts such as "zoom tele (speed 3)" literal.
    QVERIFY2(
        !sim.waitForLine(QRegularExpression("^recv 1 .*  .*" + QRegularExpression::escape(meaning)),
                         2000)
             .isEmpty(),
        qPrintable(lines.join('\n')));
    // The chunk line holds the bytes of one read, so this also shows that the row's frames arrived
    // together.
    QVERIFY2(!sim.waitForLine(QRegularExpression("^chunk 1 " +
                                                 QRegularExpression::escape(QString::fromLatin1(
                                                     frames.toHex(' ').toUpper())) +
                                                 "$"),
                              2000)
                  .isEmpty(),
             qPrintable(lines.join('\n')));
    int sends = 0;
    for (const QString &line : sim.lines())
        sends += line.startsWith("send 1 ") ? 1 : 0;
    // The log must hold one send line for each reply, so two replies may not share a line.
    QCOMPARE(sends, count);
}

// Each row cuts its bytes into reads differently. The expected replies depend only on the frames
// those bytes form, not on where the cuts fall.
void TestSimProtocol::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("reads"); // each one written and seen by the sim alone
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("dropped"); // bytes the log must report as dropped, or empty

    QTest::newRow("frame split over two reads")
        << QList<QByteArray>{hexBytes("81 01 04"), hexBytes("07 23 FF")}
        << hexBytes("90 41 FF 90 51 FF") << QString();
    QTest::newRow("one byte per read")
        << QList<QByteArray>{hexBytes("81"), hexBytes("09"), hexBytes("04"), hexBytes("00"),
                             hexBytes("FF")}
        << hexBytes("90 50 02 FF") << QString();
    // Replies keep the order of the frames: the home completes before the inquiry behind it is
    // answered.
    QTest::newRow("three frames in one read")
        << QList<QByteArray>{hexBytes("81 01 06 04 FF 81 09 04 00 FF 81 01 04 07 00 FF")}
        << hexBytes("90 41 FF 90 51 FF 90 50 02 FF 90 41 FF 90 51 FF") << QString();
    // The middle read both ends a frame and begins one, so the leftover 81 09 must be kept until
    // 04 00 FF arrives.
    QTest::newRow("end of one frame and start of the next in one read")
        << QList<QByteArray>{hexBytes("81 01 06"), hexBytes("04 FF 81 09"), hexBytes("04 00 FF")}
        << hexBytes("90 41 FF 90 51 FF 90 50 02 FF") << QString();
    QTest::newRow("garbage before a header")
        << QList<QByteArray>{hexBytes("00 12 7F 81 01 06 04 FF")} << hexBytes("90 41 FF 90 51 FF")
        << QString("00 12 7F");
    // A terminator without a header is dropped along with the garbage and gets no error reply,
    // unlike a header with nothing behind it (81 FF).
    QTest::newRow("garbage with a terminator")
        << QList<QByteArray>{hexBytes("12 FF 81 09 04 00 FF")} << hexBytes("90 50 02 FF")
        << QString("12 FF");
    QTest::newRow("garbage in its own read")
        << QList<QByteArray>{hexBytes("55 AA"), hexBytes("81 09 04 00 FF")}
        << hexBytes("90 50 02 FF") << QString("55 AA");
    // The second 81 starts a new frame at once. The unfinished one is dropped without a reply, and
    // the inquiry is answered as usual.
    QTest::newRow("frame cut short by a new header")
        << QList<QByteArray>{hexBytes("81 01 06 81 09 04 00 FF")} << hexBytes("90 50 02 FF")
        << QString("81 01 06");
}

void TestSimProtocol::framing()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, expected);
    QFETCH(QString, dropped);

    CameraSim sim(Address, {"--no-stream"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    // The chunk lines below are looked for under connection 1, so the connection must be accepted
    // first.
    QVERIFY(!sim.waitForLine(QRegularExpression("^accept 1 "), 3000).isEmpty());
    for (const QByteArray &read : reads) {
        client.send(read);
        // The sim must have read these bytes on their own before the next ones go.
        const QString hex = QString::fromLatin1(read.toHex(' ').toUpper());
        // TCP keeps no boundaries between writes: sent back to back, two pieces could arrive in
        // one read and the row would no longer test its cut.
        QVERIFY2(
            !sim.waitForLine(
                    QRegularExpression("^chunk 1 " + QRegularExpression::escape(hex) + "$"), 3000)
                 .isEmpty(),
            qPrintable(sim.lines().join('\n')));
    }
    const int count = expected.count(char(0xFF));
    QCOMPARE(client.replies(count, 3000).join().toHex(' '), expected.toHex(' '));
    QCOMPARE(client.readFor(200).toHex(' '), QByteArray());
    // The two spaces after the bytes make the match exact: a line that dropped more than these
    // bytes does not pass. Rows without garbage are judged by their replies alone.
    if (!dropped.isEmpty())
        QVERIFY2(!sim.waitForLine(QRegularExpression("^drop 1 " +
                                                     QRegularExpression::escape(dropped) + "  "),
                                  1000)
                      .isEmpty(),
                 qPrintable(sim.lines().join('\n')));
}

// Sockets belong to a connection, while zoom, power and calibration belong to the one camera. The
// test checks both sides of that with three clients at once.
void TestSimProtocol::concurrentControllers()
{
    CameraSim sim(Address, {"--no-stream", "--calibration-time", "0.5"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient a, b, c;
    QVERIFY(a.connectTo(Address));
    QVERIFY(b.connectTo(Address));
    QVERIFY(c.connectTo(Address));
    // Connecting one after another makes a, b and c connections 1, 2 and 3; the close line further
    // down relies on a being 1.
    QVERIFY(!sim.waitForLine(QRegularExpression("^accept 3 "), 3000).isEmpty());

    // A's calibration holds A's socket 1 only: B's and C's commands use their own socket 1.
    a.send(hexBytes("81 0A 01 03 12 FF"));
    // Reading the acknowledgement first makes sure the calibration is running before the other two
    // send anything.
    QCOMPARE(a.replies(1).join().toHex(' '), hexBytes("90 41 FF").toHex(' '));
    b.send(hexBytes("81 01 04 07 23 FF"));
    c.send(hexBytes("81 09 04 00 FF 81 01 06 04 FF"));
    QCOMPARE(b.replies(2).join().toHex(' '), hexBytes("90 41 FF 90 51 FF").toHex(' '));
    QCOMPARE(c.replies(3).join().toHex(' '), hexBytes("90 50 02 FF 90 41 FF 90 51 FF").toHex(' '));
    // The completion goes to A alone.
    QCOMPARE(a.replies(1, 3000).join().toHex(' '), hexBytes("90 51 FF").toHex(' '));
    // These 300 ms give a stray completion time to reach either client, so c needs no further wait
    // and is read with 0.
    QCOMPARE(b.readFor(300), QByteArray());
    QCOMPARE(c.readFor(0), QByteArray());

    // The camera is one: B's zoom moves the position that C inquires.
    const int first = c.zoomPosition();
    QTest::qWait(200);
    const int second = c.zoomPosition();
    // first > 0 shows that b's zoom had already moved the lens c asks about; second > first shows
    // that it is still moving.
    QVERIFY2(first > 0 && second > first, qPrintable(QString("%1 %2").arg(first).arg(second)));

    // One controller leaving does not disturb the others.
    a.socket().disconnectFromHost();
    // Waits until the simulator has noticed the disconnect, so that b's stop is handled after a is
    // gone and not before.
    QVERIFY(!sim.waitForLine(QRegularExpression("^close 1 by peer"), 3000).isEmpty());
    b.send(hexBytes("81 01 04 07 00 FF"));
    QCOMPARE(b.replies(2).join().toHex(' '), hexBytes("90 41 FF 90 51 FF").toHex(' '));
    for (const QString &line : sim.lines()) {
        // Each send line must name one of the three connections; a reply logged under another
        // number fails here.
        if (line.startsWith("send "))
            QVERIFY2(QRegularExpression("^send [123] ").match(line).hasMatch(), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestSimProtocol)
#include "tst_simprotocol.moc"
