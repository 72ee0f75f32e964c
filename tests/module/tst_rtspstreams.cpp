// The project's RTSP input, through the real libvlc under X, on stream shapes whose pictures
// are easy to get wrong: parameter sets repeated in front of every slice of a key frame, an SPS
// that does not state the reorder depth of its B-frames, an MPEG-TS whose PMT does not name the
// video codec. Each must reach the decoder as one picture per picture sent (counted from the
// camera's own log), keep changing and be on time. And audio stays off unless asked for.

#include "camerasim.h"
#include "pixels.h"
#include "processorshare.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QRegularExpression>
#include <QtTest>
#include <cstdio>
#include <memory>

namespace {

const int PictureWaitMs = 15000;
const int StopHangMs = 2000;
// After the first picture, the decoder and the clock settle for this long before the watch.
const int SettleMs = 1500;
const int WatchStepMs = 500;
// Cores' worth of processor time the simulator, the player and X need to keep a 720p stream in
// real time (about 0.5 measured alone); less skips the rows that need it.
const double CoresNeeded = 1.0;

// The lines of the input's own log.
QStringList inputLog(const VlcPlayer &player)
{
    QStringList lines;
    for (const VlcPlayer::LogLine &line : player.log())
        if (line.module == "quillmera_rtsp")
            lines << line.text;
    return lines;
}

} // namespace

class TestRtspStreams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onePicturePerPicture_data();
    void onePicturePerPicture();
    void audioStaysOff_data();
    void audioStaysOff();
};

void TestRtspStreams::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
}

void TestRtspStreams::onePicturePerPicture_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    // A line the input must log (a regular expression), empty for none.
    QTest::addColumn<QString>("logLine");

    QTest::newRow("H.264, 8 slices, parameter sets before each, none in the SDP")
        << "127.0.12.1" << QStringList{"--slices", "8", "--no-sprop"} << QString();
    QTest::newRow("H.264, 8 slices, parameter sets before each and in the SDP")
        << "127.0.12.2" << QStringList{"--slices", "8"} << QString();
    QTest::newRow("H.264 with 2 B-frames, SPS without reorder depth")
        << "127.0.12.3" << QStringList{"--b-frames", "2", "--no-reorder-info"}
        << "reorder depth 1 learnt";
    QTest::newRow("MPEG-TS, video codec known only from its packets")
        << "127.0.12.4" << QStringList{"--mpegts", "--ts-private"} << QString();
    QTest::newRow("MPEG-TS with AAC, video codec known only from its packets")
        << "127.0.12.5" << QStringList{"--mpegts", "--ts-private", "--audio", "aac"} << QString();
}

namespace {

// The number of the latest picture the camera logged sending (-1 before the first).
int latestSent(CameraSim &sim)
{
    sim.waitForLine(QRegularExpression("^$"), 0);
    const QStringList sent = sim.lines().filter(QRegularExpression("^rtsp picture \\d+$"));
    return sent.isEmpty() ? -1 : sent.last().section(' ', 2).toInt();
}

} // namespace

void TestRtspStreams::onePicturePerPicture()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    QFETCH(QString, logLine);

    auto sim = std::make_unique<CameraSim>(address, options + QStringList{"--picture-log"});
    QVERIFY2(sim->start(), qPrintable(sim->errorText()));
    auto frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    // Too few, late or still pictures on a machine that got too busy during the row say nothing
    // of the input: with the camera ended, the row's share is measured again.
    const auto skipIfTheMachineGotBusy = [&sim] {
        sim.reset();
        return ProcessorShare::shortOf(CoresNeeded);
    };
    player.play(sim->rtspUrl(), frame.get());
    if (!Pixels::waitForPicture(frame.get(), PictureWaitMs)) {
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("no picture; libvlc's log is above");
    }
    QVERIFY2(player.logContains("using access_demux module \"quillmera_rtsp\""),
             "libvlc played the stream with another input");
    QTest::qWait(SettleMs);

    const VlcPlayer::Stats before = player.stats();
    const int firstSent = latestSent(*sim);
    QElapsedTimer watched;
    watched.start();
    const VideoWatch::Result seen = VideoWatch::watch(frame.get(), player, 8000, WatchStepMs);
    const VlcPlayer::Stats after = player.stats();
    const qint64 ms = watched.elapsed();
    const int sent = latestSent(*sim) - firstSent;
    // What left the decoder: shown, or dropped as late. (libvlc's count of decoded pictures
    // counts each picture twice.)
    const int decoded = after.displayedPictures + after.lostPictures - before.displayedPictures -
                        before.lostPictures;
    const int displayed = after.displayedPictures - before.displayedPictures;
    const QStringList input = inputLog(player);
    const libvlc_state_t state = player.state();
    const qint64 stopMs = player.stop();
    qInfo("in %lld ms: the camera sent %d pictures, %d were decoded, %d shown; %s", ms, sent,
          decoded, displayed, qPrintable(VideoWatch::figures(seen)));
    for (const QString &line : input.filter(QRegularExpression("^stream \\d+: ")))
        qInfo("input: %s", qPrintable(line));

    // A picture split in parts (each a broken picture of its own) counts twice. A backlog after a
    // slow moment adds what the camera sent before the watch, but never as many again.
    // Right or wrong on any machine, checked before anything may skip: the player plays, no
    // picture is split, pictures come (a frozen input decodes none), the input says what it
    // found.
    const int most = sent * 3 / 2 + 5;
    const bool right = state == libvlc_Playing && decoded <= most && decoded > 0 &&
                       seen.frozenSteps < seen.steps &&
                       (logLine.isEmpty() || !input.filter(QRegularExpression(logLine)).isEmpty());
    if (!right)
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
    QCOMPARE(state, libvlc_Playing);
    QVERIFY2(decoded <= most,
             qPrintable(QString("%1 pictures decoded in %2 ms, the camera sent %3: pictures "
                                "split")
                            .arg(decoded)
                            .arg(ms)
                            .arg(sent)));
    QVERIFY2(decoded > 0 && seen.frozenSteps < seen.steps,
             qPrintable(QString("the picture never moved in %1 ms (%2 decoded), the camera sent "
                                "%3")
                            .arg(ms)
                            .arg(decoded)
                            .arg(sent)));
    if (!logLine.isEmpty())
        QVERIFY2(!input.filter(QRegularExpression(logLine)).isEmpty(),
                 qPrintable("the input never logged \"" + logLine + "\":\n" + input.join('\n')));
    // What must hold in real time: pictures lost, still or late on a machine that got too
    // busy are the machine's.
    const bool fine =
        decoded >= sent / 2 && seen.frozenSteps == 0 && !VideoWatch::tooManyLate(seen);
    if (!fine) {
        const QString busy = skipIfTheMachineGotBusy();
        if (!busy.isEmpty())
            QSKIP(qPrintable(QString("%1 of %2 pictures decoded, %3, but %4")
                                 .arg(decoded)
                                 .arg(sent)
                                 .arg(VideoWatch::figures(seen))
                                 .arg(busy)));
        if (right)
            std::fprintf(stderr, "%s", qPrintable(player.logText()));
    }
    QVERIFY2(decoded >= sent / 2,
             qPrintable(QString("only %1 of %2 pictures decoded").arg(decoded).arg(sent)));
    QVERIFY2(seen.frozenSteps == 0,
             qPrintable(QString("the picture stood still in %1 of %2 steps of %3 ms")
                            .arg(seen.frozenSteps)
                            .arg(seen.steps)
                            .arg(WatchStepMs)));
    QVERIFY2(!VideoWatch::tooManyLate(seen),
             qPrintable("late pictures once playing:\n" + seen.late.join('\n')));
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

void TestRtspStreams::audioStaysOff_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    // Media options for libvlc.
    QTest::addColumn<QStringList>("mediaOptions");
    QTest::addColumn<int>("audioTracks");

    QTest::newRow("AAC beside the video")
        << "127.0.12.6" << QStringList{"--audio", "aac"} << QStringList{} << 0;
    QTest::newRow("G.711 beside the video")
        << "127.0.12.7" << QStringList{"--audio", "pcmu"} << QStringList{} << 0;
    QTest::newRow("AAC in the MPEG-TS")
        << "127.0.12.8" << QStringList{"--mpegts", "--audio", "aac"} << QStringList{} << 0;
    // The same check sees audio where it is asked for.
    QTest::newRow("AAC beside the video, audio asked for")
        << "127.0.12.9" << QStringList{"--audio", "aac"} << QStringList{":quillmera-rtsp-audio"}
        << 1;
}

void TestRtspStreams::audioStaysOff()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    QFETCH(QStringList, mediaOptions);
    QFETCH(int, audioTracks);

    auto sim = std::make_unique<CameraSim>(address, options);
    QVERIFY2(sim->start(), qPrintable(sim->errorText()));
    auto frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    player.play(sim->rtspUrl(), frame.get(), mediaOptions);
    // The tracks need no real time, only a first picture.
    if (!Pixels::waitForPicture(frame.get(), PictureWaitMs)) {
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("no picture; libvlc's log is above");
    }
    // Long enough for an audio track, which comes with its first packets, to be set up.
    QTest::qWait(1500);
    const VlcPlayer::Tracks tracks = player.tracks();
    bool audioOutput = false;
    for (const VlcPlayer::LogLine &line : player.log())
        audioOutput = audioOutput || line.text.startsWith("using audio decoder module");
    const QStringList input = inputLog(player);
    const qint64 stopMs = player.stop();
    qInfo("tracks: %d video, %d audio, %d other; %s", tracks.video, tracks.audio, tracks.other,
          qPrintable(input.filter("playing ").join("; ")));

    QCOMPARE(tracks.video, 1);
    QCOMPARE(tracks.audio, audioTracks);
    QCOMPARE(tracks.other, 0);
    QCOMPARE(audioOutput, audioTracks > 0);
    // Only the video was set up with the camera (an MPEG-TS carries its audio inside).
    if (!options.contains("--mpegts"))
        QVERIFY2(input.indexOf(QRegularExpression(
                     QStringLiteral("^playing .*: %1 of %1 streams$").arg(1 + audioTracks))) >= 0,
                 qPrintable(input.join('\n')));
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspStreams)
#include "tst_rtspstreams.moc"
