// The project's RTSP input, through the real libvlc under X, on the stream shapes cameras and
// other RTSP servers send: B-frames in decoding order, H.265 up to 4K, MPEG-TS over RTP, audio
// from a server that sends no RTP-Info. Each must show a picture that keeps changing, drop no
// more than a few per cent of its pictures as late once it plays, and stop promptly.

#include "camerasim.h"
#include "foreignserver.h"
#include "pixels.h"
#include "processorshare.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <memory>

namespace {

const int PictureWaitMs = 15000;
// Only tells a hang from a slow stop; the times are reported.
const int StopHangMs = 2000;
// After the first picture, the decoder and the clock settle for this long before the watch.
const int SettleMs = 1500;
const int WatchStepMs = 500;

enum class Server {
    CameraSim,  // the project's simulator, with the row's options
    PerlFfmpeg, // rtsp-server-perl fed by ffmpeg: no RTP-Info, a live encoder's timing
    VlcTs,      // VLC's own stream output and RTSP server, MPEG-TS over RTP
};

} // namespace

Q_DECLARE_METATYPE(Server)

class TestRtspShapes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsTheShape_data();
    void playsTheShape();
};

void TestRtspShapes::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
}

void TestRtspShapes::playsTheShape_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("address");
    // camera-sim's options, or ffmpeg's input and encoding options.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("watchMs");
    // Cores' worth of processor time the servers, the player and X need to keep up in real
    // time (the 1080p and 4K rows: the simulator's software encoder); less skips the row.
    QTest::addColumn<double>("cores");

    const QStringList testSource{"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25"};
    const QStringList liveX264{"-c:v", "libx264", "-preset", "veryfast", "-bf",
                               "2",    "-g",      "50",      "-pix_fmt", "yuv420p"};

    QTest::newRow("H.264 with 2 B-frames")
        << Server::CameraSim << "127.0.11.1" << QStringList{"--b-frames", "2"} << 4000 << 1.0;
    QTest::newRow("H.265 with 3 B-frames, no key frame on PLAY")
        << Server::CameraSim << "127.0.11.2"
        << QStringList{"--codec", "h265", "--b-frames", "3", "--gop", "2", "--no-key-on-play"}
        << 4000 << 1.5;
    QTest::newRow("MPEG-TS over RTP with AAC")
        << Server::CameraSim << "127.0.11.3"
        << QStringList{"--mpegts", "--b-frames", "2", "--audio", "aac"} << 4000 << 1.0;
    QTest::newRow("H.264 and AAC without RTP-Info")
        << Server::CameraSim << "127.0.11.4" << QStringList{"--audio", "aac", "--no-rtp-info"}
        << 5000 << 1.0;
    QTest::newRow("H.264 and G.711 without RTP-Info")
        << Server::CameraSim << "127.0.11.5" << QStringList{"--audio", "pcma", "--no-rtp-info"}
        << 5000 << 1.0;
    QTest::newRow("MJPEG") << Server::CameraSim << "127.0.11.6"
                           << QStringList{"--codec", "mjpeg", "--size", "1280x720"} << 3000 << 1.0;
    QTest::newRow("1080p H.265 at 30 fps")
        << Server::CameraSim << "127.0.11.7"
        << QStringList{"--codec", "h265", "--size", "1920x1080", "--fps", "30"} << 3000 << 4.0;
    // Encoding it takes several cores: kept short.
    QTest::newRow("4K H.265 at 15 fps")
        << Server::CameraSim << "127.0.11.8"
        << QStringList{"--codec", "h265", "--size", "3840x2160", "--fps", "15"} << 3000 << 8.0;

    // Servers the project did not write.
    QTest::newRow("rtsp-server-perl: live x264 with B-frames and AAC")
        << Server::PerlFfmpeg << "127.0.11.9"
        << (testSource + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"} +
            liveX264 + QStringList{"-c:a", "aac", "-ac", "1"})
        << 5000 << 1.0;
    QTest::newRow("rtsp-server-perl: live x264 with G.711")
        << Server::PerlFfmpeg << "127.0.11.10"
        << (testSource + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000"} +
            liveX264 + QStringList{"-c:a", "pcm_alaw", "-ar", "8000", "-ac", "1"})
        << 5000 << 1.0;
    QTest::newRow("VLC: MPEG-TS over RTP")
        << Server::VlcTs << "127.0.11.11"
        << (QStringList{"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=20", "-f",
                        "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20"} +
            liveX264 + QStringList{"-c:a", "aac", "-ac", "1"})
        << 4000 << 1.0;
}

void TestRtspShapes::playsTheShape()
{
    QFETCH(Server, server);
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    QFETCH(int, watchMs);
    QFETCH(double, cores);
#if defined(__SANITIZE_ADDRESS__)
    // The instrumented simulator and input cannot keep such a stream in real time; the plain
    // build plays it, and the smaller H.265 row runs the same code here.
    if (cores >= 4)
        QSKIP("a stream this heavy is not played in real time under the sanitizers");
#endif
    // Only a stream the test's cores cannot encode and decode at all skips as a whole: on a
    // busy machine the row still checks what is right or wrong anywhere, and skips, with its
    // figures, only what must hold in real time.
    if (ProcessorShare::usableCores() < cores)
        QSKIP(qPrintable(QString("the stream needs %1 cores' worth, this test may use %2")
                             .arg(cores)
                             .arg(ProcessorShare::usableCores())));

    std::unique_ptr<CameraSim> sim;
    ForeignServer foreign;
    QString url;
    // Pictures late or missing on a machine that got too busy during the row say nothing of
    // the input: with the servers ended, what the row had is measured again.
    const auto skipIfTheMachineGotBusy = [&] {
        sim.reset();
        foreign.stop();
        return ProcessorShare::shortOf(cores);
    };
    switch (server) {
    case Server::CameraSim:
        sim = std::make_unique<CameraSim>(address, options);
        QVERIFY2(sim->start(), qPrintable(sim->errorText()));
        url = sim->rtspUrl();
        break;
    case Server::PerlFfmpeg:
    case Server::VlcTs: {
        const QString tool = server == Server::PerlFfmpeg ? "perl" : "cvlc";
        if (QStandardPaths::findExecutable(tool).isEmpty() ||
            QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QFAIL(qPrintable(tool + " or ffmpeg is not installed (scripts/packages.txt lists "
                                    "them)"));
        const bool started = server == Server::PerlFfmpeg
                                 ? foreign.startPerl(address, options)
                                 : foreign.startVlc(address, options, true);
        QVERIFY2(started, qPrintable(foreign.errorText()));
        url = foreign.url();
        break;
    }
    }

    auto frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.play(url, frame.get());
    if (!Pixels::waitForPicture(frame.get(), PictureWaitMs)) {
        // Longer than a test message may be.
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("no picture; libvlc's log is above");
    }
    qInfo("first picture after %lld ms", sincePlay.elapsed());
    QVERIFY2(player.logContains("using access_demux module \"quillmera_rtsp\""),
             "libvlc played the stream with another input");

    QTest::qWait(SettleMs);
    const VideoWatch::Result seen = VideoWatch::watch(frame.get(), player, watchMs, WatchStepMs);
    if (player.state() != libvlc_Playing) {
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("the player stopped; libvlc's log is above");
    }
    const QList<VlcPlayer::LogLine> log = player.log();
    for (const VlcPlayer::LogLine &line : log)
        if (line.module == "quillmera_rtsp" &&
            (line.text.contains("reorder depth") || line.text.contains("live delay")))
            qInfo("input: %s", qPrintable(line.text));

    const qint64 stopMs = player.stop();
    QString closed;
    for (const VlcPlayer::LogLine &line : player.log())
        if (line.text.startsWith("session closed in"))
            closed = line.text;
    qInfo("stop: %lld ms (%s)", stopMs, qPrintable(closed));

    qInfo("once playing: %s", qPrintable(VideoWatch::figures(seen)));
    // A picture that never moves is a fault on any machine.
    QVERIFY2(seen.frozenSteps < seen.steps, "the picture never moved");
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
    if (seen.frozenSteps != 0 || VideoWatch::tooManyLate(seen)) {
        const QString busy = skipIfTheMachineGotBusy();
        if (!busy.isEmpty())
            QSKIP(qPrintable("pictures late or still, but " + busy));
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
    }
    QVERIFY2(seen.frozenSteps == 0,
             qPrintable(QString("the picture stood still in %1 of %2 steps of %3 ms")
                            .arg(seen.frozenSteps)
                            .arg(seen.steps)
                            .arg(WatchStepMs)));
    QVERIFY2(!VideoWatch::tooManyLate(seen),
             qPrintable("late pictures once playing:\n" + seen.late.join('\n')));
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspShapes)
#include "tst_rtspshapes.moc"
