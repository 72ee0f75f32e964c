// The project's RTSP input, through the real libvlc under X, on one stream watched as an
// operator watches it while framing the sheet: for more than a minute. The picture must keep
// changing to the end, on time (all but a few per cent), with the input still playing; a fault
// that ends or freezes a stream some seconds after it opened passes every shorter test.

#include "camerasim.h"
#include "pixels.h"
#include "processorshare.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QFileInfo>
#include <QFrame>
#include <QtTest>
#include <cstdio>
#include <memory>

namespace {

const int PictureWaitMs = 15000;
const int StopHangMs = 2000;
const int WatchMs = 70000;
const int WatchStepMs = 500;
// Cores' worth of processor time the simulator, the player and X need to keep the stream in
// real time (about 0.5 measured alone); less skips the row.
const double CoresNeeded = 1.0;

} // namespace

class TestRtspEndurance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsPlaying_data();
    void keepsPlaying();
};

void TestRtspEndurance::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
}

void TestRtspEndurance::keepsPlaying_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    // A camera's usual main stream: B-frames, a key frame every 2 s and none made for the
    // viewer, so the clock, the reorder and the key-frame waits all run their course many
    // times.
    QTest::newRow("H.264 with B-frames, camera-like key frames")
        << "127.0.12.20" << QStringList{"--b-frames", "2", "--gop", "2", "--no-key-on-play"};
}

void TestRtspEndurance::keepsPlaying()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);

    auto sim = std::make_unique<CameraSim>(address, options);
    QVERIFY2(sim->start(), qPrintable(sim->errorText()));
    auto frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    // Late or still pictures on a machine that got too busy during the row say nothing of the
    // input: with the camera ended, the row's share is
    // measured again, right after the part of the watch that saw it.
    const auto skipIfTheMachineGotBusy = [&] {
        player.stop();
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
    // The clock settles over the first pictures; from then on nothing may go late.
    QTest::qWait(2000);

    // Watched in tenths, so that a failure says when the picture stopped. The first part
    // that goes wrong ends the watch.
    const int parts = 10;
    int frozen = 0, steps = 0, pictures = 0;
    QStringList late, stillAt;
    const auto tooManyLate = [&] {
        VideoWatch::Result all;
        all.pictures = pictures;
        all.late = late;
        return VideoWatch::tooManyLate(all);
    };
    for (int part = 0; part < parts && frozen == 0 && !tooManyLate(); ++part) {
        const int watchedS = (part + 1) * WatchMs / parts / 1000;
        const VideoWatch::Result seen =
            VideoWatch::watch(frame.get(), player, WatchMs / parts, WatchStepMs);
        steps += seen.steps;
        frozen += seen.frozenSteps;
        pictures += seen.pictures;
        late += seen.late;
        if (seen.frozenSteps > 0)
            stillAt << QString::number(watchedS) + " s";
        // A player that stops, or a picture that stops for a whole part, is a fault however busy
        // the machine is.
        if (seen.frozenSteps == seen.steps)
            QFAIL(qPrintable(QString("the picture stopped within %1 s of watching").arg(watchedS)));
        if (player.state() != libvlc_Playing) {
            std::fprintf(stderr, "%s", qPrintable(player.logText()));
            QFAIL(qPrintable(QString("the player stopped within %1 s of watching; libvlc's log "
                                     "is above")
                                 .arg(watchedS)));
        }
        if (frozen != 0 || tooManyLate()) {
            const QString busy = skipIfTheMachineGotBusy();
            if (!busy.isEmpty())
                QSKIP(qPrintable(QString("%1 late pictures, %2 of %3 steps without change "
                                         "within %4 s of watching, but %5")
                                     .arg(late.size())
                                     .arg(frozen)
                                     .arg(steps)
                                     .arg(watchedS)
                                     .arg(busy)));
        }
    }
    const qint64 stopMs = player.stop();
    qInfo("watched %d s: %d of %d steps without change, %lld of %d pictures late, stop %lld ms",
          steps * WatchStepMs / 1000, frozen, steps, static_cast<long long>(late.size()), pictures,
          stopMs);
    QVERIFY2(frozen == 0, qPrintable(QString("the picture stood still in %1 of %2 steps (in the "
                                             "parts ending at %3)")
                                         .arg(frozen)
                                         .arg(steps)
                                         .arg(stillAt.join(", "))));
    QVERIFY2(!tooManyLate(), qPrintable("late pictures:\n" + late.join('\n')));
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspEndurance)
#include "tst_rtspendurance.moc"
