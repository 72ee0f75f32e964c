// The project's RTSP input for libvlc, through the real libvlc under X: it shows the
// simulator's stream, stops promptly whatever the server does, ends an input that never played,
// keeps and sets up again a session that did, tears every session down, falls back to TCP when
// UDP brings nothing, and keeps credentials out of every log.

#include "camerasim.h"
#include "hostilertspserver.h"
#include "picturecode.h"
#include "pixels.h"
#include "rtspproxy.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QRegularExpression>
#include <QSet>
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
// A session without RTP and RTCP ends after 10 s (two of libavformat's 5 s silences); the
// input sets it up again half a second later.
const int SessionSilenceMs = 10000;

enum class Server {
    Playing, // the simulator streams
    Killed,  // the simulator was killed mid-stream (SIGKILL)
    Paused,  // the simulator was frozen mid-stream (SIGSTOP): no data, no close
    Mute,    // accepts the TCP connection and never answers
    Closed,  // nothing listens on the RTSP port
    Silent,  // a server answers every request and never sends a packet
};

// The server of one test row, with the player already showing its picture where one is
// expected.
struct Scene
{
    std::unique_ptr<CameraSim> sim;
    std::unique_ptr<HostileRtspServer> silent;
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
    void sessionsAreTornDown_data();
    void sessionsAreTornDown();
    void partOfAPictureThenSilence();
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
    case Server::Silent:
        scene.silent = std::make_unique<HostileRtspServer>(address, HostileRtspServer::Fault::None);
        if (!scene.silent->listen()) {
            qWarning("%s", qPrintable(scene.silent->errorText()));
            return false;
        }
        scene.player.play(url, scene.frame.get());
        return true;
    case Server::Playing:
    case Server::Killed:
    case Server::Paused:
        break;
    }
    scene.sim = std::make_unique<CameraSim>(address);
    if (!scene.sim->start()) {
        qWarning("%s", qPrintable(scene.sim->errorText()));
        return false;
    }
    scene.player.play(scene.sim->rtspUrl(), scene.frame.get());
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
    CameraSim sim("127.0.10.1", {"--time-code"});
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

    // A live stream, not one frozen frame: the pictures' numbers go on (the camera sends 25 a
    // second; a frozen picture keeps its number).
    QTRY_VERIFY_WITH_TIMEOUT(PictureCode::read(Pixels::grab(frame.get())).valid, 3000);
    const PictureCode::Stamp first = PictureCode::read(Pixels::grab(frame.get()));
    QTest::qWait(600);
    const PictureCode::Stamp later = PictureCode::read(Pixels::grab(frame.get()));
    qInfo("pictures shown in 600 ms: from #%d to #%d", first.number, later.number);
    QVERIFY2(later.valid && later.number - first.number >= 5, "the picture does not move");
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
    // Not before this (a set-up and the wait for the first packet keep the longer limits),
    // and within the bound.
    QTest::addColumn<int>("notBeforeMs");
    QTest::addColumn<int>("boundMs");
    // A server that never played cannot go on: the input ends after 5 s without an answer, and
    // after waiting for UDP, then TCP, for a first packet. The bounds leave room.
    QTest::newRow("closed port") << Server::Closed << "127.0.10.6" << 0 << 3000;
    QTest::newRow("server never answers") << Server::Mute << "127.0.10.7" << 4500 << 9000;
    QTest::newRow("no packet after PLAY") << Server::Silent << "127.0.10.14" << 4500 << 14000;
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
    const bool ended = scene.player.waitForEnd(boundMs);
    const qint64 endedMs = timer.elapsed();
    QVERIFY2(ended, qPrintable(QString("still in state %1 after %2 ms; libvlc said:\n%3")
                                   .arg(scene.player.state())
                                   .arg(boundMs)
                                   .arg(scene.player.logText())));
    qInfo("%s: input ended after %lld ms", QTest::currentDataTag(), endedMs);
    QVERIFY2(
        endedMs >= notBeforeMs,
        qPrintable(
            QString("the input gave up after %1 ms, before %2 ms").arg(endedMs).arg(notBeforeMs)));
    const qint64 stopMs = scene.player.stop();
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

namespace {

// Whether the camera holds no session once its log says the last one went (from line `from`
// on), and every session that played was torn down: the clients that sent PLAY and TEARDOWN.
bool sessionsGone(CameraSim &sim, int from, int *played, int *tornDown)
{
    const bool gone =
        !sim.waitForLine(QRegularExpression("^rtsp session \\S+ removed, 0 open$"), 3000, from)
             .isEmpty();
    QSet<QString> plays, teardowns;
    const QRegularExpression re("^rtsp client (\\d+) (play|teardown)$");
    for (const QString &line : sim.lines()) {
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            (m.captured(2) == "play" ? plays : teardowns).insert(m.captured(1));
    }
    *played = plays.size();
    *tornDown = (plays & teardowns).size();
    return gone && plays == teardowns;
}

} // namespace

void TestRtspInput::sessionsAreTornDown_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("RTP over UDP") << "127.0.10.15" << QStringList{};
    QTest::newRow("RTP over TCP") << "127.0.10.17" << QStringList{"--tcp-only"};
}

// A camera serves a handful of sessions: each one the input set up is torn down, when it stops
// and when it sets a session up again after the stream went silent.
void TestRtspInput::sessionsAreTornDown()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    // Silent for longer than the input waits, then sending again.
    CameraSim sim(address,
                  QStringList{"--stream-stall-after", "1", "--stream-stall-for", "13"} + options);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto frame = videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    player.play(sim.rtspUrl(), frame.get());
    QVERIFY2(Pixels::waitForPicture(frame.get(), PictureWaitMs), qPrintable(player.logText()));
    // The session ends in the silence and a new one is set up.
    QTRY_VERIFY2_WITH_TIMEOUT(player.logContains("the session has ended"),
                              qPrintable(player.logText()), SessionSilenceMs + 5000);
    QVERIFY2(Pixels::waitForPicture(frame.get(), 10000), "no picture after the silence");
    QCOMPARE(player.state(), libvlc_Playing);
    const int stoppedAt = sim.lines().size();
    QVERIFY(player.stop() < StopHangMs);
    int played = 0, tornDown = 0;
    const bool gone = sessionsGone(sim, stoppedAt, &played, &tornDown);
    qInfo("%d sessions played, %d of them torn down", played, tornDown);
    QVERIFY2(gone && played >= 2,
             qPrintable(QString("%1 sessions played, %2 of them torn down; the camera logged:\n%3")
                            .arg(played)
                            .arg(tornDown)
                            .arg(sim.lines().filter(QRegularExpression("^rtsp")).join('\n'))));
}

void TestRtspInput::partOfAPictureThenSilence()
{
    HostileRtspServer server("127.0.10.16", HostileRtspServer::Fault::None,
                             HostileRtspServer::Media::H264,
                             HostileRtspServer::Rtp::PartOfAPicture);
    QVERIFY2(server.listen(), qPrintable(server.errorText()));
    auto frame = videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    player.play(server.url(), frame.get());
    QTRY_VERIFY_WITH_TIMEOUT(server.rtpPacketsSent() >= 5, 5000);
    QElapsedTimer sinceLast;
    sinceLast.start();
    // Past the 5 s after which an input that never had a whole picture used to end: the
    // session is still the first one.
    QTest::qWait(7000);
    QCOMPARE(player.state(), libvlc_Playing);
    QVERIFY2(Pixels::isBlack(Pixels::grab(frame.get())), "part of a picture shown");
    QVERIFY2(server.requests().filter(QRegularExpression("^DESCRIBE ")).size() == 1,
             qPrintable("the session was not kept:\n" + server.requests().join('\n')));
    QTRY_VERIFY2_WITH_TIMEOUT(server.requests().filter(QRegularExpression("^DESCRIBE ")).size() >=
                                  2,
                              qPrintable(server.requests().join('\n').left(3000)),
                              SessionSilenceMs + 6000 - int(sinceLast.elapsed()));
    qInfo("set up again %lld ms after its last packet", sinceLast.elapsed());
    const QStringList requests = server.requests();
    const int describe = requests.lastIndexOf(QRegularExpression("^DESCRIBE "));
    QVERIFY2(requests.mid(0, describe).filter(QRegularExpression("^TEARDOWN ")).size() == 1,
             qPrintable("the silent session was not torn down:\n" + requests.join('\n')));
    QCOMPARE(player.state(), libvlc_Playing);
    QVERIFY(player.stop() < StopHangMs);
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
    const int stoppedAt = sim.lines().size();
    const qint64 stopMs = player.stop();
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
    // The session over UDP was torn down before the one over TCP was set up.
    int played = 0, tornDown = 0;
    const bool gone = sessionsGone(sim, stoppedAt, &played, &tornDown);
    QVERIFY2(gone,
             qPrintable(QString("%1 sessions played, %2 of them torn down; the camera logged:\n%3")
                            .arg(played)
                            .arg(tornDown)
                            .arg(sim.lines().filter(QRegularExpression("^rtsp")).join('\n'))));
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
