// camera-sim's fault modes and its command line: what the fault suite and benchmarks rely on.

#include "camerasim.h"
#include "rtspsession.h"
#include "viscaclient.h"

#include <QTcpServer>
#include <QtTest>
#include <csignal>

namespace {
const QString Address = QStringLiteral("127.0.20.3");
const QString BusyAddress = QStringLiteral("127.0.20.4");

// Runs camera-sim to its end; returns its exit code (-1 when it had to be killed).
int runToEnd(const QStringList &arguments, QByteArray *out, QByteArray *err, int timeoutMs = 10000)
{
    // The output arguments are filled only when the process ended in time. A process that never
    // started or that crashed also gives -1, so callers can tell a deliberate exit code from a
    // failure.
    QProcess process;
    process.start(QStringLiteral(CAMERA_SIM_PATH), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(3000);
        return -1;
    }
    *out = process.readAllStandardOutput();
    *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

// Each slot is one test, and a slot ending in _data supplies the rows for the slot of the same
// name. Every test launches its own simulator process, so no state carries over, but they share
// one address and must therefore run one after another, as Qt Test does.
class TestSimFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void closeAfter();
    void flood();
    void noRead();
    void rtspMute();
    void noStream();
    void streamStopAfter();
    void streamHangAfter();
    void logFile();
    void help();
    void badArguments_data();
    void badArguments();
    void busyPort_data();
    void busyPort();
    void stopsOnSignal_data();
    void stopsOnSignal();
};

void TestSimFaults::closeAfter()
{
    CameraSim sim(Address, {"--no-stream", "--close-after", "0.5"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QElapsedTimer timer;
    // Started before the connection exists, so the measured time covers at least the connection's
    // whole life. The check below accepts 400 ms for a nominal 500, which leaves room for coarse
    // timers while still catching an immediate close.
    timer.start();
    QVERIFY(client.connectTo(Address));
    // Until then it is a working camera.
    client.send(hexBytes("81 09 04 00 FF"));
    QCOMPARE(client.replies(1).join().toHex(' '), hexBytes("90 50 02 FF").toHex(' '));
    // The QTRY macro runs the event loop while it waits, which lets the socket notice that the
    // peer has closed.
    QTRY_COMPARE_WITH_TIMEOUT(client.socket().state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY2(timer.elapsed() >= 400,
             qPrintable(QString("closed after %1 ms").arg(timer.elapsed())));
    QVERIFY(!sim.waitForLine(QRegularExpression("^close 1 after 500 ms"), 1000).isEmpty());

    // Each new connection gets its own time.
    ViscaClient second;
    // The first connection's time is long over by now. A single timer for the whole simulator
    // would pass the first half of the test but fail here, where connection 2 must log its own 500
    // ms.
    QVERIFY(second.connectTo(Address));
    QTRY_COMPARE_WITH_TIMEOUT(second.socket().state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(!sim.waitForLine(QRegularExpression("^close 2 after 500 ms"), 1000).isEmpty());
}

void TestSimFaults::flood()
{
    // The option counts in MiB: 4 becomes 4 * 1024 * 1024 = 4194304 bytes, the number both log
    // lines must show.
    CameraSim sim(Address, {"--no-stream", "--flood", "4"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    QVERIFY(!sim.waitForLine(QRegularExpression("^flood 1 start 4194304 bytes$"), 3000).isEmpty());
    qint64 received = 0;
    QElapsedTimer timer;
    timer.start();
    // Each round waits at most 100 ms and then takes whatever has arrived. The loop ends at the
    // full amount or after 20 s, so a flood that stalls fails the comparison below instead of
    // hanging the test.
    while (received < 4 * 1024 * 1024 && timer.elapsed() < 20000) {
        client.socket().waitForReadyRead(100);
        received += client.socket().readAll().size();
    }
    // An exact match also shows that nothing of the flood is left in the socket, so the next bytes
    // read belong to the reply.
    QCOMPARE(received, qint64(4 * 1024 * 1024));
    QVERIFY(
        !sim.waitForLine(QRegularExpression("^flood 1 sent all 4194304 bytes$"), 3000).isEmpty());
    // No more than that, and the camera still answers behind it.
    client.send(hexBytes("81 09 04 00 FF"));
    QCOMPARE(client.replies(1).join().toHex(' '), hexBytes("90 50 02 FF").toHex(' '));
    // 200 ms of silence after the reply rules out surplus flood bytes that came late.
    QCOMPARE(client.readFor(200), QByteArray());
}

void TestSimFaults::noRead()
{
    CameraSim sim(Address, {"--no-stream", "--no-read"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    QVERIFY(!sim.waitForLine(QRegularExpression("^accept 1 .*never reading"), 3000).isEmpty());
    // Far more than the kernel buffers hold: a peer that never reads keeps most of it queued.
    const QByteArray frame = hexBytes("81 01 06 04 FF");
    // The division keeps whole frames: 67108864 / 5 gives 13421772 frames, or 67108860 bytes, just
    // under 64 MiB.
    const QByteArray lots = frame.repeated(64 * 1024 * 1024 / frame.size());
    // write() only puts the data in the socket's own buffer and returns. The kernel is fed from
    // there by the loop below, and bytesToWrite() tells how much it has not yet accepted.
    client.socket().write(lots);
    QElapsedTimer timer;
    timer.start();
    // The full 1.5 s are always spent, so a simulator that did read would have had time to empty
    // the queue.
    while (timer.elapsed() < 1500) {
        client.socket().waitForBytesWritten(50);
        QCoreApplication::processEvents();
    }
    QVERIFY2(client.socket().bytesToWrite() > 0, "all 64 MiB went out: the simulator read them");
    QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
    QCOMPARE(client.readFor(100), QByteArray());
    // The absence of replies alone would not prove that nothing was read. The simulator logs what
    // it receives as chunk and recv lines, so there must be none of either.
    for (const QString &line : sim.lines())
        QVERIFY2(!line.startsWith("chunk") && !line.startsWith("recv"), qPrintable(line));
}

void TestSimFaults::rtspMute()
{
    CameraSim sim(Address, {"--rtsp-mute"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // A wait of 0 ms requires the line to be there already when start() returns. It announces the
    // RTSP address as usual, so the mute port cannot be told from this line.
    QVERIFY(!sim.waitForLine(QRegularExpression("^READY control=127\\.0\\.20\\.3:5678 "
                                                "rtsp=rtsp://127\\.0\\.20\\.3:554/1$"),
                             0)
                 .isEmpty());
    QTcpSocket rtsp;
    rtsp.connectToHost(Address, 554);
    QVERIFY(rtsp.waitForConnected(3000));
    // The request is complete, including the blank line that ends its head, so a server that
    // answers would have no reason to wait for more.
    rtsp.write("OPTIONS rtsp://127.0.20.3/1 RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    QVERIFY(!rtsp.waitForReadyRead(1000));
    // waitForReadyRead() also returns false when the peer hangs up. The state check separates a
    // silent port from a closed one.
    QCOMPARE(rtsp.state(), QAbstractSocket::ConnectedState);
    // The control port is a working camera.
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    client.send(hexBytes("81 01 06 04 FF"));
    // Two replies belong to one command: the ACK (41) first, then the completion (51), both for
    // socket 1.
    QCOMPARE(client.replies(2).join().toHex(' '), hexBytes("90 41 FF 90 51 FF").toHex(' '));
}

void TestSimFaults::noStream()
{
    CameraSim sim(Address, {"--no-stream"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QVERIFY(
        !sim.waitForLine(QRegularExpression("^READY control=127\\.0\\.20\\.3:5678 rtsp=none$"), 0)
             .isEmpty());
    QTcpSocket rtsp;
    rtsp.connectToHost(Address, 554);
    QVERIFY(!rtsp.waitForConnected(2000));
    // A refusal means that nothing listens on the port. A time-out would also make
    // waitForConnected() fail, so the error itself is compared.
    QCOMPARE(rtsp.error(), QAbstractSocket::ConnectionRefusedError);
}

void TestSimFaults::streamStopAfter()
{
    CameraSim sim(Address, {"--stream-stop-after", "1", "--size", "320x180"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // Connected before the stream stops, so that the end of the test can show this same connection
    // outliving the RTSP server.
    ViscaClient client;
    QVERIFY(client.connectTo(Address));

    // A client that plays: its RTSP connection is dropped a second after PLAY.
    QTcpSocket rtsp;
    rtsp.connectToHost(Address, 554);
    QVERIFY(rtsp.waitForConnected(3000));
    // Sends a request and gathers the answer until it is complete, 5 s have passed or the
    // connection drops. In the last two cases it returns what it has, possibly nothing, and the
    // caller's check of the status line fails on an empty answer.
    auto request = [&](const QByteArray &text) {
        rtsp.write(text);
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        // The head, then as many bytes of body as it announces.
        auto complete = [&answer] {
            const int end = answer.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const auto m = QRegularExpression("Content-Length: *(\\d+)")
                               .match(QString::fromLatin1(answer.left(end)));
            // With the blank line found at offset 100 and a Content-Length of 400, the answer is
            // complete at 100 + 4 + 400 = 504 bytes. Without that header the head alone is the
            // whole answer.
            return !m.hasMatch() || answer.size() >= end + 4 + m.captured(1).toInt();
        };
        while (!complete() && t.elapsed() < 5000 &&
               rtsp.state() == QAbstractSocket::ConnectedState) {
            rtsp.waitForReadyRead(100);
            answer += rtsp.readAll();
        }
        return answer;
    };
    const QByteArray url = "rtsp://127.0.20.3:554/1";
    QVERIFY(request("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n").startsWith("RTSP/1.0 200"));
    // Interleaved transport sends RTP over the RTSP connection itself, so no UDP ports are needed
    // and one socket shows both the stream and its end.
    const QByteArray setup = request("SETUP " + url +
                                     "/stream=0 RTSP/1.0\r\nCSeq: 2\r\n"
                                     "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    QVERIFY2(setup.startsWith("RTSP/1.0 200"), setup.constData());
    // The header may carry parameters after the identifier, as in "Session: abc;timeout=60". The
    // pattern stops at the semicolon or the carriage return, so PLAY repeats just "abc".
    const QByteArray session = QRegularExpression("Session: *([^;\r]+)")
                                   .match(QString::fromLatin1(setup))
                                   .captured(1)
                                   .toLatin1();
    // Written without request(), since from here on binary RTP data shares the connection with the
    // answer. The simulator's log confirms the PLAY instead.
    rtsp.write("PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session + "\r\n\r\n");
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp client 1 play$"), 3000).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rtsp.state(), QAbstractSocket::UnconnectedState, 6000);
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp server stopped"), 1000).isEmpty());

    // The RTSP port is gone; the control port is not.
    QTcpSocket again;
    again.connectToHost(Address, 554);
    QVERIFY(!again.waitForConnected(2000));
    // The control connection opened at the start still gets both its ACK and its completion.
    client.send(hexBytes("81 01 04 07 23 FF"));
    QCOMPARE(client.replies(2).join().toHex(' '), hexBytes("90 41 FF 90 51 FF").toHex(' '));
}

void TestSimFaults::streamHangAfter()
{
    CameraSim sim(Address, {"--stream-hang-after", "1.5", "--size", "320x180"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    // This session takes RTP and RTCP over UDP, so missing packets can be counted on their own
    // while the RTSP connection over TCP goes on answering.
    RtspSession session;
    QString error;
    QVERIFY2(session.open(sim.rtspUrl(), QHostAddress(Address), 10000, &error), qPrintable(error));
    // Proves that pictures did arrive before the hang. Without it, the zero counts below would
    // also pass for a stream that never started.
    QVERIFY2(session.waitForKeyFrame(3000, &error), qPrintable(error));
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp stream hung"), 5000).isEmpty());
    // What was on its way when it hung.
    int rtp = 0, rtcp = 0;
    // Packets already under way may still land in these 200 ms, so their counts are not checked.
    session.countPackets(200, &rtp, &rtcp);

    // Longer than the RTP sessions' report interval (5 s, the first one sooner): neither
    // pictures nor sender reports, while the session answers as before.
    for (const QByteArray method : {"OPTIONS", "GET_PARAMETER", "OPTIONS"}) {
        // Three rounds of 2.5 s make 7.5 s of watching, enough to include a sender report due
        // every 5 s. The request after each round shows that the server is still alive at that
        // point.
        session.countPackets(2500, &rtp, &rtcp);
        QCOMPARE(rtp, 0);
        QCOMPARE(rtcp, 0);
        QCOMPARE(session.command(method, 2000, &error), 200);
    }
    // The client's answers show the session from one side; this shows that the simulator did not
    // log it as closed either.
    QVERIFY(sim.lines().filter(QRegularExpression("^rtsp client 1 closed")).isEmpty());
    client.send(hexBytes("81 01 04 07 23 FF"));
    QCOMPARE(client.replies(2).join().toHex(' '), hexBytes("90 41 FF 90 51 FF").toHex(' '));
}

void TestSimFaults::logFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("sim.log");
    CameraSim sim(Address, {"--no-stream", "--log", path});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    client.send(hexBytes("81 01 06 04 FF"));
    // Waiting for both replies makes sure the command has been carried out before the simulator is
    // told to stop.
    QCOMPARE(client.replies(2).size(), 2);
    // The log is read only after the process has ended, because its last expected line, "stopped",
    // belongs to the shutdown.
    QVERIFY(sim.stop());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Split into lines so that ^ and $ in the patterns below stand for the start and end of one
    // log line, not of the whole file.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const char *expected :
         {"^READY control=127\\.0\\.20\\.3:5678 rtsp=none$", "^accept 1 ",
          "^chunk 1 81 01 06 04 FF$", "^recv 1 81 01 06 04 FF  home$",
          "^send 1 90 41 FF  ACK socket 1$", "^send 1 90 51 FF  completion socket 1$", "^stopped$"})
        QVERIFY2(!lines.filter(QRegularExpression(expected)).isEmpty(), expected);
    // stdout keeps the READY line only.
    QCOMPARE(sim.lines().filter(QRegularExpression("^(chunk|recv|send) ")), QStringList());
}

void TestSimFaults::help()
{
    QByteArray out, err;
    // Help has to succeed and go to standard output; a text printed to standard error would leave
    // out empty and fail on the first entry.
    QCOMPARE(runToEnd({"--help"}, &out, &err), 0);
    // Besides options, the list holds words of the log format, so the help must describe that too.
    // It is kept by hand: a new option is checked only once it is added here, and a failure names
    // the missing entry.
    for (const char *option : {"--address",
                               "--control-port",
                               "--rtsp-port",
                               "--no-stream",
                               "--size",
                               "--fps",
                               "--log",
                               "--calibration-time",
                               "--focus-error",
                               "--focus-residual",
                               "--close-after",
                               "--flood",
                               "--no-read",
                               "--rtsp-mute",
                               "--not-executable",
                               "--stream-stop-after",
                               "--stream-hang-after",
                               "--codec",
                               "--b-frames",
                               "--mpegts",
                               "--audio",
                               "--gop",
                               "--no-key-on-play",
                               "--no-rtp-info",
                               "--stream-stall-after",
                               "--stream-stall-for",
                               "--stall-burst",
                               "--changes-only",
                               "--resize-after",
                               "--resize-to",
                               "--picture-log",
                               "--time-code",
                               "--tcp-only",
                               "rtsp client N session ID",
                               "CAP_NET_BIND_SERVICE",
                               "READY",
                               "chunk",
                               "recv",
                               "send",
                               "state zoom",
                               "focus sigma="})
        QVERIFY2(out.contains(option), option);
}

void TestSimFaults::badArguments_data()
{
    // The second column is a piece of text that standard error must contain, usually the option at
    // fault, so the wording around it may change freely.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "frobnicate";
    QTest::newRow("port zero") << QStringList{"--control-port", "0"} << "--control-port";
    QTest::newRow("port too big") << QStringList{"--rtsp-port", "70000"} << "--rtsp-port";
    QTest::newRow("odd size") << QStringList{"--size", "641x360"} << "--size";
    QTest::newRow("fps 0") << QStringList{"--fps", "0"} << "--fps";
    QTest::newRow("fps below a tenth") << QStringList{"--fps", "0.05"} << "--fps";
    QTest::newRow("stall without its length")
        << QStringList{"--stream-stall-after", "1"} << "--stream-stall-for";
    // The expected text is the common beginning of --stream-stall-after and --stream-stall-for, so
    // a message that names either one will do.
    QTest::newRow("stall of no length")
        << QStringList{"--stream-stall-after", "1", "--stream-stall-for", "0"} << "--stream-stall";
    QTest::newRow("burst without a stall") << QStringList{"--stall-burst"} << "--stall-burst";
    QTest::newRow("changes-only without a range")
        << QStringList{"--changes-only", "3"} << "--changes-only";
    QTest::newRow("changes-only backwards")
        << QStringList{"--changes-only", "5-1"} << "--changes-only";
    QTest::newRow("resize without a size") << QStringList{"--resize-after", "2"} << "--resize-to";
    QTest::newRow("no packets to lose")
        << QStringList{"--lose-key-start", "0"} << "--lose-key-start";
    QTest::newRow("packets to lose of MJPEG")
        << QStringList{"--codec", "mjpeg", "--lose-key-start", "4"} << "--lose-key-start";
    QTest::newRow("resize to an odd size")
        << QStringList{"--resize-after", "2", "--resize-to", "641x360"} << "--resize-to";
    QTest::newRow("time code without a stream")
        << QStringList{"--time-code", "--no-stream"} << "--time-code";
    QTest::newRow("not an address")
        << QStringList{"--address", "nowhere", "--no-stream"} << "not an IP address";
    QTest::newRow("negative time") << QStringList{"--close-after", "-1"} << "--close-after";
    QTest::newRow("bad hang time")
        << QStringList{"--stream-hang-after", "soon"} << "--stream-hang-after";
    QTest::newRow("hang without a stream")
        << QStringList{"--stream-hang-after", "1", "--no-stream"} << "--stream-hang-after";
    QTest::newRow("hang of a mute port")
        << QStringList{"--stream-hang-after", "1", "--rtsp-mute"} << "--stream-hang-after";
    QTest::newRow("unknown codec") << QStringList{"--codec", "vp8"} << "--codec";
    QTest::newRow("too many b-frames") << QStringList{"--b-frames", "9"} << "--b-frames";
    QTest::newRow("unknown audio") << QStringList{"--audio", "opus"} << "--audio";
    QTest::newRow("gop zero") << QStringList{"--gop", "0"} << "--gop";
    QTest::newRow("mjpeg b-frames")
        << QStringList{"--codec", "mjpeg", "--b-frames", "2"} << "--b-frames";
    QTest::newRow("mjpeg in mpegts") << QStringList{"--codec", "mjpeg", "--mpegts"} << "--mpegts";
    QTest::newRow("mjpeg camera-like")
        << QStringList{"--codec", "mjpeg", "--no-key-on-play"} << "--no-key-on-play";
    // Both options are accepted separately elsewhere in their kind; here the message must mention
    // the number 2040 instead of an option name.
    QTest::newRow("mjpeg 4k") << QStringList{"--codec", "mjpeg", "--size", "3840x2160"} << "2040";
    QTest::newRow("g.711 in mpegts") << QStringList{"--mpegts", "--audio", "pcma"} << "aac only";
    QTest::newRow("audio without a stream")
        << QStringList{"--audio", "aac", "--no-stream"} << "--audio cannot go with --no-stream";
    QTest::newRow("codec of a mute port")
        << QStringList{"--codec", "h265", "--rtsp-mute"} << "--codec cannot go with --rtsp-mute";
    QTest::newRow("focus error not a number")
        << QStringList{"--focus-error", "blurry"} << "--focus-error";
    QTest::newRow("focus error too large") << QStringList{"--focus-error", "25"} << "--focus-error";
    QTest::newRow("residual without an error")
        << QStringList{"--focus-residual", "0.5"} << "--focus-residual goes with --focus-error";
    // Other tests start the simulator with each of these two options alone, so it is the
    // combination that must be refused.
    QTest::newRow("flood without reading")
        << QStringList{"--flood", "1", "--no-read"} << "--no-read";
}

void TestSimFaults::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QByteArray out, err;
    const int code = runToEnd(arguments, &out, &err);
    // Neither 0 nor -1 will do. A simulator that ignored the bad argument would keep running until
    // runToEnd() kills it after 10 s and returns -1, which fails here as well.
    QVERIFY2(code > 0, qPrintable(QString("exit %1").arg(code)));
    QVERIFY2(err.contains(message.toUtf8()), err.constData());
    // Scripts may wait for READY, so it must not appear when the arguments are refused.
    QVERIFY(!out.contains("READY"));
}

void TestSimFaults::busyPort_data()
{
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // The casts matter: Qt Test checks each value's type against its column while running, and a
    // plain 5678 would be an int.
    QTest::newRow("control port") << quint16(5678) << QStringList{"--no-stream"}
                                  << "cannot listen for control connections on 127.0.20.4:5678";
    QTest::newRow("rtsp port") << quint16(554) << QStringList{}
                               << "cannot listen for RTSP on 127.0.20.4:554";
    // The same port as in the row above, but the mute mode reports the conflict in different
    // words, so it has a row of its own.
    QTest::newRow("mute rtsp port") << quint16(554) << QStringList{"--rtsp-mute"}
                                    << "cannot listen on RTSP port 127.0.20.4:554";
}

void TestSimFaults::busyPort()
{
    QFETCH(quint16, port);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Lives in the test's own process and holds the port until the function returns, so the
    // simulator cannot get it. Port 554 is below 1024, where Linux by default asks for a
    // privilege, so the test process needs the right to bind it too.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(BusyAddress), port));
    QByteArray out, err;
    const int code = runToEnd(QStringList{"--address", BusyAddress} + arguments, &out, &err);
    QCOMPARE(code, 1);
    QVERIFY2(err.contains(message.toUtf8()), err.constData());
    QVERIFY(!out.contains("READY"));
}

void TestSimFaults::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSimFaults::stopsOnSignal()
{
    QFETCH(int, signal);
    QProcess process;
    // A bare QProcess gives access to the process id for kill() and to the exit status. Without
    // --no-stream the RTSP server runs too, so the shutdown covers both ports.
    process.start(QStringLiteral(CAMERA_SIM_PATH), {"--address", Address});
    QVERIFY(process.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Output is gathered over several reads because a pipe may deliver the line in pieces. The
    // loop also ends when the process dies, so a failed start is reported at once instead of after
    // 10 s.
    while (!out.contains("READY") && timer.elapsed() < 10000 &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    QVERIFY2(out.contains("READY"), out.constData());
    // With a controller and a stream client connected.
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    QTcpSocket rtsp;
    rtsp.connectToHost(Address, 554);
    QVERIFY(rtsp.waitForConnected(3000));
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    // The default action of either signal would kill the process, which QProcess reports as a
    // crash. A normal exit with code 0 shows that the signal was handled.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Earlier output was moved to out by the loop above, so this reads only what came after it.
    QVERIFY(process.readAllStandardOutput().contains("stopped"));
}

// Creates a QCoreApplication, which gives sockets and processes their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_simfaults.moc"
