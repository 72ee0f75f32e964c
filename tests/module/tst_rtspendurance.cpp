// The project's RTSP input, through the real libvlc under X, on one stream watched as an
// operator watches it while framing the sheet: for more than a minute. The picture must keep
// changing to the end, on time, with the input still playing; a fault that ends or freezes a
// stream some seconds after it opened passes every shorter test.

#include "camerasim.h"
#include "pixels.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QFileInfo>
#include <QFrame>
#include <QtTest>
#include <cstdio>

namespace {

const int PictureWaitMs = 15000;
const int StopHangMs = 2000;
const int WatchMs = 70000;
const int WatchStepMs = 500;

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

    CameraSim sim(address, options);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    auto frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    player.play(sim.rtspUrl(), frame.get());
    if (!Pixels::waitForPicture(frame.get(), PictureWaitMs)) {
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("no picture; libvlc's log is above");
    }
    QVERIFY2(player.logContains("using access_demux module \"quillmera_rtsp\""),
             "libvlc played the stream with another input");
    // The clock settles over the first pictures; from then on nothing may go late.
    QTest::qWait(2000);

    // Watched in tenths, so that a failure says when the picture stopped.
    const int parts = 10;
    int frozen = 0, steps = 0;
    QStringList late, stillAt;
    for (int part = 0; part < parts; ++part) {
        const VideoWatch::Result seen =
            VideoWatch::watch(frame.get(), player, WatchMs / parts, WatchStepMs);
        steps += seen.steps;
        frozen += seen.frozenSteps;
        late += seen.late;
        if (seen.frozenSteps > 0)
            stillAt << QString::number((part + 1) * WatchMs / parts / 1000) + " s";
        if (player.state() != libvlc_Playing) {
            std::fprintf(stderr, "%s", qPrintable(player.logText()));
            QFAIL(qPrintable(QString("the player stopped within %1 s of watching; libvlc's log "
                                     "is above")
                                 .arg((part + 1) * WatchMs / parts / 1000)));
        }
    }
    const qint64 stopMs = player.stop();
    qInfo("watched %d s: %d of %d steps without change, %lld late pictures, stop %lld ms",
          WatchMs / 1000, frozen, steps, static_cast<long long>(late.size()), stopMs);
    QVERIFY2(frozen == 0, qPrintable(QString("the picture stood still in %1 of %2 steps (in the "
                                             "parts ending at %3)")
                                         .arg(frozen)
                                         .arg(steps)
                                         .arg(stillAt.join(", "))));
    QVERIFY2(late.isEmpty(), qPrintable("late pictures:\n" + late.join('\n')));
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspEndurance)
#include "tst_rtspendurance.moc"
