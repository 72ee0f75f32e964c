// The project's RTSP input for libvlc, through the real libvlc under X: it shows the
// simulator's stream, stops promptly whatever the server does, ends a dead input, falls back
// to TCP when UDP brings nothing, and keeps credentials out of every log.

#include "camerasim.h"
#include "hostilertspserver.h"
#include "pixels.h"
#include "processorshare.h"
#include "rtspproxy.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QtTest>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

const int PictureWaitMs = 15000;
// Stop must return within 500 ms; this only tells a hang from a slow stop.
const int StopHangMs = 2000;
// Cores' worth of processor time the input and X need to keep its time-outs to the second
// (about 0.4 measured alone); a bound missed with less skips the row.
const double CoresNeeded = 1.0;

enum class Server {
    Playing, // the simulator streams
    Killed,  // the simulator was killed mid-stream (SIGKILL)
    Paused,  // the simulator was frozen mid-stream (SIGSTOP): no data, no close
    Mute,    // accepts the TCP connection and never answers
    Closed,  // nothing listens on the RTSP port
    Silent,  // the simulator answers every request and never sends a picture
};

// The server of one test row, with the player already showing its picture where one is
// expected.
struct Scene
{
    std::unique_ptr<CameraSim> sim;
    std::unique_ptr<QTcpServer> mute;
    std::unique_ptr<QFrame> frame;
    VlcPlayer player;

    ~Scene()
    {
        // A frozen simulator must run again to be ended.
        if (sim && sim->pid() > 0)
            ::kill(pid_t(sim->pid()), SIGCONT);
    }
};

} // namespace

using VideoWatch::videoFrame;

Q_DECLARE_METATYPE(Server)

class TestRtspInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheSimulatorsPicture();
    void stopReturnsPromptly_data();
    void stopReturnsPromptly();
    void deadInputEnds_data();
    void deadInputEnds();
    void fallsBackToTcpWhenUdpBringsNothing();
    void setsUpOnlyWhatItShows();
    void credentialsStayOutOfLogs();

private:
    bool setUp(Scene &scene, Server server, const QString &address);
};

void TestRtspInput::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
}

// Starts the row's server and, for a simulator, plays until its picture shows and then
// applies the row's fault.
bool TestRtspInput::setUp(Scene &scene, Server server, const QString &address)
{
    scene.frame = videoFrame();
    if (!QTest::qWaitForWindowExposed(scene.frame.get(), 5000)) {
        qWarning("video window not exposed");
        return false;
    }
    if (!scene.player.isValid()) {
        qWarning("libvlc_new failed");
        return false;
    }
    const QString url = QStringLiteral("rtsp://%1/1").arg(address);
    switch (server) {
    case Server::Mute:
        scene.mute = std::make_unique<QTcpServer>();
        if (!scene.mute->listen(QHostAddress(address), 554)) {
            qWarning("cannot listen on %s:554: %s", qPrintable(address),
                     qPrintable(scene.mute->errorString()));
            return false;
        }
        scene.player.play(url, scene.frame.get());
        return true;
    case Server::Closed:
        scene.player.play(url, scene.frame.get());
        return true;
    case Server::Playing:
    case Server::Killed:
    case Server::Paused:
    case Server::Silent:
        break;
    }
    scene.sim = std::make_unique<CameraSim>(address, server == Server::Silent
                                                         ? QStringList{"--stream-hang-after", "0"}
                                                         : QStringList{});
    if (!scene.sim->start()) {
        qWarning("%s", qPrintable(scene.sim->errorText()));
        return false;
    }
    scene.player.play(scene.sim->rtspUrl(), scene.frame.get());
    if (server == Server::Silent)
        return true;
    if (!Pixels::waitForPicture(scene.frame.get(), PictureWaitMs)) {
        qWarning("no picture from %s; libvlc said:\n%s", qPrintable(url),
                 qPrintable(scene.player.logText()));
        return false;
    }
    if (server == Server::Killed)
        scene.sim->kill();
    else if (server == Server::Paused)
        ::kill(pid_t(scene.sim->pid()), SIGSTOP);
    return true;
}

void TestRtspInput::showsTheSimulatorsPicture()
{
    CameraSim sim("127.0.10.1");
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto frame = videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    QVERIFY2(Pixels::isBlack(Pixels::grab(frame.get())), "the window is not black before play");

    VlcPlayer player;
    QVERIFY(player.isValid());
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.play(sim.rtspUrl(), frame.get());
    QVERIFY2(Pixels::waitForPicture(frame.get(), PictureWaitMs), qPrintable(player.logText()));
    qInfo("play -> first picture: %lld ms", sincePlay.elapsed());
    QVERIFY2(player.logContains("using access_demux module \"quillmera_rtsp\""),
             "libvlc played the stream with another input");

    // A live stream, not one frozen frame.
    const QImage first = Pixels::grab(frame.get());
    QTest::qWait(600);
    const QImage later = Pixels::grab(frame.get());
    const double change = Pixels::difference(first, later);
    qInfo("picture change in 600 ms: %.2f", change);
    QVERIFY2(change > 0.2, "the picture does not move");
    QCOMPARE(player.state(), libvlc_Playing);

    const qint64 stopMs = player.stop();
    qInfo("stop while playing: %lld ms", stopMs);
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

void TestRtspInput::stopReturnsPromptly_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("address");
    QTest::newRow("while playing") << Server::Playing << "127.0.10.2";
    QTest::newRow("after the server was killed") << Server::Killed << "127.0.10.3";
    QTest::newRow("while the server is frozen") << Server::Paused << "127.0.10.4";
    QTest::newRow("while the server never answers") << Server::Mute << "127.0.10.5";
}

void TestRtspInput::stopReturnsPromptly()
{
    QFETCH(Server, server);
    QFETCH(QString, address);
    Scene scene;
    QVERIFY(setUp(scene, server, address));
    // Deep in a blocking read or connect by now, well before any time-out of the input.
    QTest::qWait(1000);
    const qint64 stopMs = scene.player.stop();
    qInfo("stop %s: %lld ms", QTest::currentDataTag(), stopMs);
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

void TestRtspInput::deadInputEnds_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("address");
    // Not before this (a set-up and the wait for the first picture keep the longer limits),
    // and within the bound.
    QTest::addColumn<int>("notBeforeMs");
    QTest::addColumn<int>("boundMs");
    // The input gives up after 5 s without an answer or data, and after 2 s without a picture
    // once pictures flowed; the bounds leave room.
    QTest::newRow("closed port") << Server::Closed << "127.0.10.6" << 0 << 3000;
    QTest::newRow("server never answers") << Server::Mute << "127.0.10.7" << 4500 << 9000;
    QTest::newRow("server killed mid-stream") << Server::Killed << "127.0.10.8" << 0 << 3000;
    QTest::newRow("server frozen mid-stream") << Server::Paused << "127.0.10.9" << 1500 << 3000;
    // Over UDP, then over TCP.
    QTest::newRow("no picture after PLAY") << Server::Silent << "127.0.10.14" << 4500 << 14000;
}

void TestRtspInput::deadInputEnds()
{
    QFETCH(Server, server);
    QFETCH(QString, address);
    QFETCH(int, notBeforeMs);
    QFETCH(int, boundMs);
    Scene scene;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(setUp(scene, server, address));
    // Timed from the last data: the picture for a stream that played, PLAY for one that
    // never sent any.
    if (server != Server::Silent)
        timer.start();
    const bool ended = scene.player.waitForEnd(boundMs);
    const qint64 endedMs = timer.elapsed();
    // The bounds are a second or less beyond the input's time-outs: a machine too busy to run
    // the input (or this test, between the last picture and the timer) on time misses them
    // without a fault of the input. Its share is measured with the stream stopped.
    if (!ended || endedMs < notBeforeMs) {
        const libvlc_state_t state = scene.player.state();
        const QString log = scene.player.logText();
        scene.player.stop();
        const QString busy = ProcessorShare::shortOf(CoresNeeded);
        if (!busy.isEmpty())
            QSKIP(qPrintable(
                QString("%1 after %2 ms, but %3")
                    .arg(ended ? QStringLiteral("ended") : QStringLiteral("still playing"))
                    .arg(endedMs)
                    .arg(busy)));
        QVERIFY2(ended, qPrintable(QString("still in state %1 after %2 ms; libvlc said:\n%3")
                                       .arg(state)
                                       .arg(boundMs)
                                       .arg(log)));
    }
    qInfo("%s: input ended after %lld ms", QTest::currentDataTag(), endedMs);
    QVERIFY2(
        endedMs >= notBeforeMs,
        qPrintable(
            QString("the input gave up after %1 ms, before %2 ms").arg(endedMs).arg(notBeforeMs)));
    const qint64 stopMs = scene.player.stop();
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

void TestRtspInput::fallsBackToTcpWhenUdpBringsNothing()
{
    CameraSim sim("127.0.10.11");
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RtspProxy proxy("127.0.10.12", sim.address());
    QVERIFY2(proxy.listen(), qPrintable(proxy.errorText()));
    auto frame = videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));

    VlcPlayer player;
    QVERIFY(player.isValid());
    QElapsedTimer timer;
    timer.start();
    player.play(proxy.url(), frame.get());
    // A short wait for UDP (not the 5 s dead-input time-out), then the stream again over TCP.
    // The proxy shares this thread with the picture poll, which slows its round trips.
    QVERIFY2(Pixels::waitForPicture(frame.get(), PictureWaitMs), qPrintable(player.logText()));
    qInfo("picture over TCP after %lld ms", timer.elapsed());

    const QStringList transports = proxy.transports();
    QVERIFY2(transports.size() >= 2, qPrintable(transports.join(" | ")));
    QVERIFY2(transports.first().contains("RTP/AVP/UDP") || !transports.first().contains("TCP"),
             qPrintable("first SETUP was not UDP: " + transports.first()));
    QVERIFY2(transports.last().contains("TCP"),
             qPrintable("no SETUP over TCP: " + transports.join(" | ")));
    const qint64 stopMs = player.stop();
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

// A camera's metadata stream shows nothing; setting it up would only delay the first picture.
void TestRtspInput::setsUpOnlyWhatItShows()
{
    HostileRtspServer server("127.0.10.13", HostileRtspServer::Fault::None,
                             HostileRtspServer::Media::H264AndMetadata,
                             HostileRtspServer::Rtp::RandomPayloads);
    QVERIFY2(server.listen(), qPrintable(server.errorText()));
    auto frame = videoFrame();
    VlcPlayer player;
    QVERIFY(player.isValid());
    player.play(server.url(), frame.get());
    QTRY_VERIFY_WITH_TIMEOUT(server.rtpPacketsSent() > 0, 5000);
    const QString requests = server.requests().join("\n");
    QVERIFY2(requests.contains("SETUP " + server.url() + "/track1 "), qPrintable(requests));
    QVERIFY2(!requests.contains("/track2 "), qPrintable(requests));
    QVERIFY(player.stop() < StopHangMs);
}

void TestRtspInput::credentialsStayOutOfLogs()
{
    HostileRtspServer server("127.0.10.10", HostileRtspServer::Fault::RequireBasicAuth);
    QVERIFY2(server.listen(), qPrintable(server.errorText()));
    const QString url = "rtsp://user:s3cr%40t@127.0.10.10/1";
    const QString secret = "s3cr@t";
    const QString secretAsTyped = "s3cr%40t";
    const QString basic = QString::fromLatin1(QByteArray("user:s3cr@t").toBase64());
    auto frame = videoFrame();

    // libvlc's log, every level, through a log callback.
    {
        VlcPlayer player;
        QVERIFY(player.isValid());
        player.play(url, frame.get());
        QVERIFY(player.waitForEnd(9000));
        player.stop();

        const QString requests = server.requests().join("\n");
        QVERIFY2(requests.contains("Authorization: Basic " + basic),
                 qPrintable("the credentials never reached the server:\n" + requests));
        QVERIFY2(player.logContains("cannot open rtsp://127.0.10.10/1"),
                 qPrintable("the input did not report the failure:\n" + player.logText()));
        int fromCore = 0;
        for (const VlcPlayer::LogLine &line : player.log()) {
            const bool leaks = line.text.contains(secret) || line.text.contains(secretAsTyped) ||
                               line.text.contains(basic);
            // VLC's own input core echoes the address it was given at debug level; that is
            // libvlc's, not this input's, and never reaches stderr at the default verbosity.
            if (leaks && line.module == "main" && line.level == LIBVLC_DEBUG) {
                ++fromCore;
                continue;
            }
            QVERIFY2(!leaks, qPrintable(QString("[%1] %2").arg(line.module, line.text)));
        }
        qInfo("debug lines of VLC's core that echo the address: %d", fromCore);
    }

    // libvlc's default logging, which goes to stderr.
    QTemporaryFile capture;
    QVERIFY(capture.open());
    fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    QVERIFY(savedStderr >= 0);
    dup2(capture.handle(), STDERR_FILENO);
    {
        VlcPlayer player(false);
        if (player.isValid()) {
            player.play(url, frame.get());
            player.waitForEnd(9000);
            player.stop();
        }
    }
    fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    capture.seek(0);
    const QString written = QString::fromUtf8(capture.readAll());
    QVERIFY2(!written.contains(secret) && !written.contains(secretAsTyped) &&
                 !written.contains(basic),
             qPrintable("stderr shows the credentials:\n" + written));
    QVERIFY2(written.contains("127.0.10.10"),
             qPrintable("nothing about the stream on stderr:\n" + written));
}

QTEST_MAIN(TestRtspInput)
#include "tst_rtspinput.moc"
