// The project's RTSP input, through the real libvlc under X, on streams whose pictures come
// slowly, unevenly, or stop: every picture of a slow stream shown; a dead stream black within
// 3 s of its last picture and, when the pictures come again, shown again by itself; back to the
// live delay within a second of a burst; a change of picture size without a long freeze. Each
// picture carries its number and time (camera-sim --time-code, or ffmpeg's boxes for servers
// the project did not write), so what is on screen is read picture by picture.

#include "camerasim.h"
#include "foreignserver.h"
#include "picturecode.h"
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
#include <algorithm>
#include <cstdio>
#include <memory>
#include <signal.h>

using PictureCode::Sample;
using PictureCode::Timeline;

namespace {

const int PictureWaitMs = 15000;
const int StopHangMs = 2000;
// A picture that stops arriving must be black within this long of when the camera made it.
const int DeadBlackMs = 3000;
// Cores' worth of processor time the server, the player and X need to keep the real-time rows
// in real time (about 0.5 measured alone); a row that fails with less skips with its figures.
const double CoresNeeded = 1.0;

enum class Server {
    CameraSim,  // GStreamer's RTSP server, as camera-sim runs it, with the row's options
    PerlFfmpeg, // rtsp-server-perl fed by ffmpeg's live encoding
    Vlc,        // VLC's own stream output and RTSP server, H.264 over RTP
};

// ffmpeg's live encoding of a numbered test picture at `rate` pictures a second.
QStringList numberedEncoding(const QString &rate, int seconds = 0)
{
    const QSize size(1280, 720);
    QString source = QStringLiteral("testsrc2=size=1280x720:rate=%1").arg(rate);
    if (seconds > 0)
        source += QStringLiteral(":duration=%1").arg(seconds);
    return {"-f",   "lavfi",   "-i",       source,     "-vf",   PictureCode::ffmpegFilter(size),
            "-c:v", "libx264", "-preset",  "veryfast", "-tune", "zerolatency",
            "-g",   "10",      "-pix_fmt", "yuv420p"};
}

// The row's server and the player showing its first numbered picture.
struct Scene
{
    std::unique_ptr<CameraSim> sim;
    ForeignServer foreign;
    std::unique_ptr<QFrame> frame;
    VlcPlayer player;
    Timeline timeline;

    ~Scene()
    {
        if (sim && sim->pid() > 0)
            ::kill(pid_t(sim->pid()), SIGCONT);
    }

    // Starts the server, plays it, and waits for the first numbered picture. Empty on success.
    QString start(Server server, const QString &address, const QStringList &options,
                  const QStringList &mediaOptions = {})
    {
        QString url;
        switch (server) {
        case Server::CameraSim:
            sim = std::make_unique<CameraSim>(address, QStringList{"--time-code"} + options);
            if (!sim->start())
                return sim->errorText();
            url = sim->rtspUrl();
            break;
        case Server::PerlFfmpeg:
        case Server::Vlc: {
            const QString tool = server == Server::PerlFfmpeg ? "perl" : "cvlc";
            if (QStandardPaths::findExecutable(tool).isEmpty() ||
                QStandardPaths::findExecutable("ffmpeg").isEmpty())
                return tool + " or ffmpeg is not installed (scripts/packages.txt lists them)";
            const bool started = server == Server::PerlFfmpeg
                                     ? foreign.startPerl(address, options)
                                     : foreign.startVlc(address, options, false);
            if (!started)
                return foreign.errorText();
            url = foreign.url();
            break;
        }
        }
        frame = VideoWatch::videoFrame();
        if (!QTest::qWaitForWindowExposed(frame.get(), 5000))
            return "the video window is not exposed";
        if (!player.isValid())
            return "libvlc_new failed";
        player.play(url, frame.get(), mediaOptions);
        if (!timeline.watchUntil(frame.get(), PictureWaitMs,
                                 [](const Sample &s) { return s.stamp.valid && !s.black; }))
            return "no numbered picture; libvlc said:\n" + player.logText();
        if (!player.logContains("using access_demux module \"quillmera_rtsp\""))
            return "libvlc played the stream with another input";
        return QString();
    }

    // Ends the servers so that the machine's share can be measured without them.
    QString busyWithoutServers()
    {
        player.stop();
        sim.reset();
        foreign.stop();
        return ProcessorShare::shortOf(CoresNeeded);
    }

    void printInputLog()
    {
        for (const VlcPlayer::LogLine &line : player.log())
            if (line.module == "quillmera_rtsp" || VideoWatch::isLate(line.text))
                std::fprintf(stderr, "[%s] %s\n", qPrintable(line.module), qPrintable(line.text));
    }
};

// Median of how far behind the camera each picture is when it appears, ms (-1 without any).
int medianBehind(const Timeline &timeline, qint64 from, qint64 to)
{
    QVector<int> behind = timeline.delays(from, to);
    if (behind.isEmpty())
        return -1;
    std::nth_element(behind.begin(), behind.begin() + behind.size() / 2, behind.end());
    return behind[behind.size() / 2];
}

} // namespace

Q_DECLARE_METATYPE(Server)

class TestRtspRhythm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsEveryPicture_data();
    void showsEveryPicture();
    void deadStreamTurnsBlack_data();
    void deadStreamTurnsBlack();
    void lastPictureKeptWhenAsked();
    void catchesUpAfterABurst();
    void sizeChangeFreezesBriefly_data();
    void sizeChangeFreezesBriefly();
};

void TestRtspRhythm::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
}

void TestRtspRhythm::showsEveryPicture_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("watchMs");
    // Pictures sent that may go unseen in the watch (a picture on screen for less than a
    // sample, one late on a busy machine).
    QTest::addColumn<int>("missable");
    // Whether the camera's pauses are long enough to be shown black (a camera that sends
    // pictures only when the scene changes): then each picture must still be shown.
    QTest::addColumn<bool>("pauses");

    QTest::newRow("camera-sim, 1 fps")
        << Server::CameraSim << "127.0.13.1" << QStringList{"--fps", "1"} << 8000 << 2 << false;
    QTest::newRow("camera-sim, 5 fps")
        << Server::CameraSim << "127.0.13.2" << QStringList{"--fps", "5"} << 8000 << 4 << false;
    QTest::newRow("camera-sim, 10 fps")
        << Server::CameraSim << "127.0.13.3" << QStringList{"--fps", "10"} << 8000 << 8 << false;
    QTest::newRow("camera-sim, H.265 at 2 fps")
        << Server::CameraSim << "127.0.13.9" << QStringList{"--codec", "h265", "--fps", "2"} << 8000
        << 2 << false;
    QTest::newRow("camera-sim, 0.5 fps")
        << Server::CameraSim << "127.0.13.4" << QStringList{"--fps", "0.5"} << 12000 << 1 << false;
    QTest::newRow("camera-sim, pictures only when the scene changes, 1 to 5 s apart")
        << Server::CameraSim << "127.0.13.5" << QStringList{"--changes-only", "1-5"} << 20000 << 1
        << true;
    QTest::newRow("rtsp-server-perl fed by ffmpeg, 1 fps")
        << Server::PerlFfmpeg << "127.0.13.6" << numberedEncoding("1") << 8000 << 2 << false;
    QTest::newRow("rtsp-server-perl fed by ffmpeg, 5 fps")
        << Server::PerlFfmpeg << "127.0.13.7" << numberedEncoding("5") << 8000 << 4 << false;
    QTest::newRow("VLC's RTSP server, 1 fps")
        << Server::Vlc << "127.0.13.8" << numberedEncoding("1", 60) << 8000 << 2 << false;
}

void TestRtspRhythm::showsEveryPicture()
{
    QFETCH(Server, server);
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    QFETCH(int, watchMs);
    QFETCH(int, missable);
    QFETCH(bool, pauses);

    Scene scene;
    const QString failure = scene.start(server, address, options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // From the second picture on: the first one's wait says nothing of the rhythm.
    const int first = scene.timeline.samples().last().stamp.number;
    QVERIFY(scene.timeline.watchUntil(scene.frame.get(), 6000, [first](const Sample &s) {
        return s.stamp.valid && !s.black && s.stamp.number > first;
    }));
    const qint64 from = scene.timeline.samples().last().at;
    scene.timeline.watch(scene.frame.get(), watchMs);
    const qint64 to = scene.timeline.samples().last().at;
    const Timeline &t = scene.timeline;
    const int shown = t.shown(from, to), sent = t.sent(from, to);
    const qint64 still = t.longestStill(from, to), black = t.blackMs(from, to);
    const int behind = medianBehind(t, from, to);
    const libvlc_state_t state = scene.player.state();
    qInfo("%d of %d pictures sent shown in %lld ms; longest still %lld ms; black %lld ms; "
          "median %d ms behind the camera as each appears",
          shown, sent, to - from, still, black, behind);

    if (shown < sent)
        qInfo("on screen: %s", qPrintable(t.story(from, to)));
    // Wrong on any machine: a player that stopped, no numbered picture, or most of them lost
    // (an input that holds each picture back to the next shows one in many at these rates).
    QCOMPARE(state, libvlc_Playing);
    QVERIFY2(sent > 0, "no numbered picture in the watch");
    QVERIFY2(shown * 2 >= sent,
             qPrintable(QString("%1 of %2 pictures sent were shown").arg(shown).arg(sent)));
    const bool fine = sent > 0 && shown >= sent - missable && (pauses || black == 0);
    if (!fine) {
        scene.printInputLog();
        const QString busy = scene.busyWithoutServers();
        if (!busy.isEmpty())
            QSKIP(qPrintable(QString("%1 of %2 shown, %3 ms black, but %4")
                                 .arg(shown)
                                 .arg(sent)
                                 .arg(black)
                                 .arg(busy)));
    }
    QVERIFY2(shown >= sent - missable,
             qPrintable(QString("%1 of %2 pictures sent were shown").arg(shown).arg(sent)));
    if (!pauses)
        QVERIFY2(black == 0, qPrintable(QString("the preview was black for %1 ms").arg(black)));
    QVERIFY2(scene.player.stop() < StopHangMs, "stop took too long");
}

void TestRtspRhythm::deadStreamTurnsBlack_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    // How the camera stops: by its own option, SIGSTOP (frozen) or SIGKILL (gone) after 3 s.
    QTest::addColumn<int>("signal");
    // How long until the camera sends again (0: never), from the moment it stopped.
    QTest::addColumn<int>("resumesAfterMs");

    QTest::newRow("encoder hangs, session open")
        << "127.0.13.20" << QStringList{"--stream-hang-after", "3"} << 0 << 0;
    QTest::newRow("camera stalls for 3 s")
        << "127.0.13.21" << QStringList{"--stream-stall-after", "3", "--stream-stall-for", "3"} << 0
        << 3000;
    QTest::newRow("camera frozen for 3 s (SIGSTOP)")
        << "127.0.13.22" << QStringList{} << SIGSTOP << 3000;
    QTest::newRow("camera killed, started again after 3 s")
        << "127.0.13.23" << QStringList{} << SIGKILL << 3000;
    // Slow streams too: black within 3 s of their last picture.
    QTest::newRow("0.5 fps, encoder hangs")
        << "127.0.13.24" << QStringList{"--fps", "0.5", "--stream-hang-after", "3"} << 0 << 0;
}

void TestRtspRhythm::deadStreamTurnsBlack()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    QFETCH(int, signal);
    QFETCH(int, resumesAfterMs);

    Scene scene;
    const QString failure = scene.start(Server::CameraSim, address, options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (signal != 0) {
        scene.timeline.watch(scene.frame.get(), 3000);
        ::kill(pid_t(scene.sim->pid()), signal);
    } else {
        const QString stopped =
            options.contains("--stream-hang-after") ? "^rtsp stream hung" : "^rtsp stream stalled";
        QVERIFY(scene.timeline.watchUntil(scene.frame.get(), 10000, [&](const Sample &) {
            return !scene.sim->waitForLine(QRegularExpression(stopped), 0).isEmpty();
        }));
    }
    QElapsedTimer sinceStop;
    sinceStop.start();
    const bool black =
        scene.timeline.watchUntil(scene.frame.get(), 6000, [](const Sample &s) { return s.black; });
    // Timed from when the camera made the last picture shown.
    int lastMs = -1;
    for (const Sample &s : scene.timeline.samples())
        if (s.stamp.valid && !s.black)
            lastMs = s.stamp.msOfDay;
    const Sample &dark = scene.timeline.samples().last();
    int blackAfter = dark.msOfDay - lastMs;
    if (blackAfter < -43200000)
        blackAfter += 86400000;
    qInfo("black %d ms after the camera made its last picture shown", blackAfter);
    if (!black || blackAfter > DeadBlackMs)
        scene.printInputLog();
    QVERIFY2(black, "the last picture stayed on screen");
    QVERIFY2(blackAfter <= DeadBlackMs,
             qPrintable(QString("black only %1 ms after the last picture").arg(blackAfter)));

    // The session is not thrown away: the player plays on, and stays black while nothing
    // comes.
    const qint64 silentFor = resumesAfterMs > 0 ? resumesAfterMs - sinceStop.elapsed() : 4000;
    if (silentFor > 0)
        scene.timeline.watch(scene.frame.get(), int(silentFor));
    QCOMPARE(scene.player.state(), libvlc_Playing);
    QVERIFY2(scene.timeline.samples().last().black, "a picture came back from a dead stream");
    if (resumesAfterMs == 0)
        return;

    // Pictures again: shown by themselves.
    if (signal == SIGSTOP)
        ::kill(pid_t(scene.sim->pid()), SIGCONT);
    if (signal == SIGKILL) {
        scene.sim = std::make_unique<CameraSim>(address, QStringList{"--time-code"} + options);
        QVERIFY2(scene.sim->start(), qPrintable(scene.sim->errorText()));
    }
    QElapsedTimer sinceResume;
    sinceResume.start();
    // Moving: two pictures after the black.
    int seen = -1, moves = 0;
    const bool moving = scene.timeline.watchUntil(scene.frame.get(), 12000, [&](const Sample &s) {
        if (s.stamp.valid && !s.black && s.stamp.number != seen) {
            seen = s.stamp.number;
            ++moves;
        }
        return moves >= 2;
    });
    const qint64 movingAfter = sinceResume.elapsed();
    qInfo("the picture moves again %lld ms after the camera sends again", movingAfter);
    // A restarted camera needs a new session, set up after the input's pause of up to 2 s.
    const qint64 bound = signal == SIGKILL ? 8000 : 4000;
    QVERIFY2(moving, "the picture did not come back");
    if (movingAfter > bound) {
        scene.printInputLog();
        const QString busy = scene.busyWithoutServers();
        if (!busy.isEmpty())
            QSKIP(
                qPrintable(QString("moving again after %1 ms, but %2").arg(movingAfter).arg(busy)));
    }
    QVERIFY2(movingAfter <= bound,
             qPrintable(QString("the picture moved again only after %1 ms").arg(movingAfter)));
}

// A reader of the pictures that times the silence itself (Focus Check) asks for no black
// picture: the last one stays, the session with it.
void TestRtspRhythm::lastPictureKeptWhenAsked()
{
    Scene scene;
    const QString failure = scene.start(Server::CameraSim, "127.0.13.25",
                                        {"--stream-hang-after", "3"}, {":no-quillmera-rtsp-black"});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(scene.timeline.watchUntil(scene.frame.get(), 10000, [&](const Sample &) {
        return !scene.sim->waitForLine(QRegularExpression("^rtsp stream hung"), 0).isEmpty();
    }));
    const qint64 hung = scene.timeline.samples().last().at;
    scene.timeline.watch(scene.frame.get(), DeadBlackMs + 2000);
    const qint64 to = scene.timeline.samples().last().at;
    qInfo("black %lld ms in the %lld ms after the camera hung", scene.timeline.blackMs(hung, to),
          to - hung);
    QVERIFY2(scene.timeline.blackMs(hung, to) == 0, "shown black though asked not to");
    QVERIFY2(scene.timeline.samples().last().stamp.valid, "the last picture did not stay");
    QVERIFY2(!scene.player.logContains("shown black"), "the input went dark");
    QCOMPARE(scene.player.state(), libvlc_Playing);
}

void TestRtspRhythm::catchesUpAfterABurst()
{
    Scene scene;
    const QString failure =
        scene.start(Server::CameraSim, "127.0.13.30",
                    {"--stream-stall-after", "5", "--stream-stall-for", "1.5", "--stall-burst"});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The normal delay, then the stall and its burst.
    QVERIFY(scene.timeline.watchUntil(scene.frame.get(), 10000, [&](const Sample &) {
        return !scene.sim->waitForLine(QRegularExpression("^rtsp stream stalled"), 0).isEmpty();
    }));
    const qint64 stalled = scene.timeline.samples().last().at;
    const int normal = medianBehind(scene.timeline, stalled - 2000, stalled);
    QVERIFY(scene.timeline.watchUntil(scene.frame.get(), 5000, [&](const Sample &) {
        return !scene.sim->waitForLine(QRegularExpression("^rtsp stream goes on"), 0).isEmpty();
    }));
    const qint64 burst = scene.timeline.samples().last().at;
    scene.timeline.watch(scene.frame.get(), 6000);

    QStringList figures;
    int worstAfterOne = 0;
    for (const int after : {100, 250, 500, 750, 1000, 1500, 2000, 4000, 6000}) {
        const int behind = medianBehind(scene.timeline, burst + after - 100, burst + after + 100);
        figures << QString("+%1 ms: %2").arg(after).arg(behind);
        if (after >= 1000)
            worstAfterOne = std::max(worstAfterOne, behind);
    }
    // What the burst held back is not shown late, and the pictures after it are whole: a
    // picture of the backlog on screen is a second or more behind, one the decoder made without
    // the pictures it refers to is unreadable.
    const QVector<int> shownAfter = scene.timeline.delays(burst, burst + 6000);
    const int worstShown =
        shownAfter.isEmpty() ? -1 : *std::max_element(shownAfter.begin(), shownAfter.end());
    qint64 unreadable = 0;
    const QVector<Sample> &samples = scene.timeline.samples();
    for (int i = 0; i + 1 < samples.size(); ++i)
        if (samples[i].at >= burst && !samples[i].black && !samples[i].stamp.valid)
            unreadable += samples[i + 1].at - samples[i].at;
    qInfo("behind the camera %d ms before the stall; after the burst %s; the pictures shown "
          "after it at most %d ms behind; unreadable %lld ms",
          normal, qPrintable(figures.join(", ")), worstShown, unreadable);
    QVERIFY2(
        worstShown >= 0 && worstShown <= normal + 500,
        qPrintable(
            QString("a picture shown %1 ms behind the camera after the burst").arg(worstShown)));
    QVERIFY2(
        unreadable <= 40,
        qPrintable(QString("unreadable pictures shown for %1 ms after the burst").arg(unreadable)));
    // Back to the normal delay: within what a picture's spread adds.
    const int bound = normal + 120;
    if (normal < 0 || worstAfterOne > bound) {
        scene.printInputLog();
        const QString busy = scene.busyWithoutServers();
        if (!busy.isEmpty())
            QSKIP(qPrintable(QString("%1 ms behind a second after the burst (%2 before), but %3")
                                 .arg(worstAfterOne)
                                 .arg(normal)
                                 .arg(busy)));
    }
    QVERIFY2(normal >= 0, "no picture's time was read before the stall");
    QVERIFY2(worstAfterOne <= bound,
             qPrintable(QString("%1 ms behind the camera from a second after the burst on, %2 ms "
                                "before the stall")
                            .arg(worstAfterOne)
                            .arg(normal)));
    QCOMPARE(scene.player.state(), libvlc_Playing);
}

void TestRtspRhythm::sizeChangeFreezesBriefly_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("H.264, 1280x720 to 640x360")
        << "127.0.13.40" << QStringList{"--resize-after", "4", "--resize-to", "640x360"};
    QTest::newRow("H.264 without parameter sets in the SDP, 640x360 to 1280x720")
        << "127.0.13.41" << QStringList{"--size", "640x360",     "--no-sprop", "--resize-after",
                                        "4",      "--resize-to", "1280x720"};
    QTest::newRow("H.265, 1280x720 to 960x540")
        << "127.0.13.42"
        << QStringList{"--codec", "h265", "--resize-after", "4", "--resize-to", "960x540"};
}

void TestRtspRhythm::sizeChangeFreezesBriefly()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    Scene scene;
    const QString failure = scene.start(Server::CameraSim, address, options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(scene.timeline.watchUntil(scene.frame.get(), 10000, [&](const Sample &) {
        return !scene.sim->waitForLine(QRegularExpression("^rtsp picture size now"), 0).isEmpty();
    }));
    const qint64 changed = scene.timeline.samples().last().at;
    scene.timeline.watch(scene.frame.get(), 3000);
    const qint64 still = scene.timeline.longestStill(changed - 500, changed + 3000);
    const qint64 black = scene.timeline.blackMs(changed - 500, changed + 3000);
    const int shown = scene.timeline.shown(changed + 1500, changed + 3000);
    qInfo("around the size change: longest still %lld ms, black %lld ms; %d pictures shown in "
          "the 1.5 s after it",
          still, black, shown);
    QVERIFY2(shown > 0, "no picture after the size change");
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers camera-sim encodes the new size's first pictures and the test reads
    // the screen several times slower, and VLC's video output, set up again for the new size,
    // drops what they made late: the freeze is measured in the release build, here it has a
    // margin (a stream that stops at the change is still far beyond it).
    const qint64 bound = 500;
#else
    const qint64 bound = 300;
#endif
    if (still > bound || black > 0 || shown < 20) {
        scene.printInputLog();
        const QString busy = scene.busyWithoutServers();
        if (!busy.isEmpty())
            QSKIP(qPrintable(QString("still %1 ms, but %2").arg(still).arg(busy)));
    }
    QVERIFY2(
        still <= bound,
        qPrintable(QString("the picture stood still for %1 ms at the size change").arg(still)));
    QVERIFY2(black == 0, qPrintable(QString("the preview was black for %1 ms").arg(black)));
    QVERIFY2(shown >= 20, qPrintable(QString("only %1 pictures after the change").arg(shown)));
}

QTEST_MAIN(TestRtspRhythm)
#include "tst_rtsprhythm.moc"
