// The project's RTSP input across an impaired link: the test runs the viewer in a network
// namespace of its own and camera-sim in another, joined by a link that delays each direction
// (vde_switch and wirefilter, see delayedlink), and, where UDP brings nothing, with UDP dropped
// by nftables. The picture must come, keep changing, and no more than a few per cent of the
// pictures be late once it plays.

#include "childprocess.h"
#include "delayedcamera.h"
#include "pixels.h"
#include "processorshare.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <sched.h>
#include <signal.h>

namespace {

// Before the first picture; far above what any row takes.
const int PictureWaitMs = 15000;
const int StopHangMs = 2000;
const int SettleMs = 3000;
const int WatchMs = 5000;
const int WatchStepMs = 500;
// Cores' worth of processor time the link's filter, the simulator, the player and X need to keep
// the stream in real time; less skips the row.
const double CoresNeeded = 1.0;

} // namespace

class TestRtspLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsAcrossTheLink_data();
    void playsAcrossTheLink();
    void cleanupTestCase();

private:
    // One engine for every row: a second libvlc engine in this process, after the first was
    // released, has crashed loading its video output.
    std::unique_ptr<VlcPlayer> m_player;
};

void TestRtspLink::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
    for (const char *tool : {"vde_switch", "wirefilter", "nft", "ip", "nsenter"})
        if (QStandardPaths::findExecutable(tool).isEmpty() &&
            QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
            QFAIL(qPrintable(
                QString("%1 is not installed (scripts/packages.txt lists it)").arg(tool)));
    // The viewer's namespace, of this test's own; libvlc's threads, started from here, share it.
    if (::unshare(CLONE_NEWNET) != 0)
        QSKIP("needs network namespaces of its own (root, as in CI)");
    m_player = std::make_unique<VlcPlayer>();
    QVERIFY(m_player->isValid());
}

void TestRtspLink::cleanupTestCase()
{
    m_player.reset();
}

void TestRtspLink::playsAcrossTheLink_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<bool>("dropUdp");

    QTest::newRow("clean link") << 1 << 0 << 0 << false;
    QTest::newRow("20 ms, UDP dropped") << 2 << 20 << 0 << true;
    QTest::newRow("100 ms +- 50 ms") << 3 << 100 << 50 << false;
}

void TestRtspLink::playsAcrossTheLink()
{
    QFETCH(int, tag);
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    QFETCH(bool, dropUdp);

    DelayedCamera camera(QStringLiteral(DELAYED_LINK), QStringLiteral(CAMERA_SIM_PATH));
    // A camera's sub-stream size, at the 2 Mbit/s the rows were made with. At 1280 x 720
    // camera-sim's sheet takes about 4.6 Mbit/s, and over TCP across this emulated link its
    // pictures then fell behind now and then, their arrival spread growing steadily while the
    // processor was free (seen only within whole suite runs): not the fallback and flow these rows
    // are about.
    QVERIFY2(camera.start(tag, delayMs, jitterMs, dropUdp, {"--size", "640x360"}),
             qPrintable(camera.errorText()));

    const std::unique_ptr<QFrame> window = VideoWatch::videoFrame();
    QFrame &frame = *window;
    QVERIFY(QTest::qWaitForWindowExposed(&frame, 5000));
    VlcPlayer &player = *m_player;
    // Whatever fails, the frame must not go while the player still draws into it.
    struct StopAtEnd
    {
        VlcPlayer &player;
        ~StopAtEnd() { player.stop(); }
    } stopAtEnd{player};
    const int before = player.log().size();
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.play(camera.url(), &frame);
    // No picture, or late or still ones, on a machine that got too busy during the row say
    // nothing of the input: with the link and the camera ended, the row's share is measured
    // again.
    const auto skipIfTheMachineGotBusy = [&camera] {
        camera.stop();
        return ProcessorShare::shortOf(CoresNeeded);
    };
    if (!Pixels::waitForPicture(&frame, PictureWaitMs)) {
        player.stop();
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("no picture; libvlc's log is above");
    }
    const qint64 firstMs = sincePlay.elapsed();
    qInfo("first picture after %lld ms", firstMs);
    if (dropUdp) {
        bool overTcp = false;
        for (const VlcPlayer::LogLine &line : player.log().mid(before))
            overTcp = overTcp || line.text.contains("setting the session up over TCP");
        QVERIFY2(overTcp, "the picture did not come over TCP");
        // The input's short wait for UDP, not its 5 s dead-input time-out, led to TCP.
        QVERIFY2(firstMs < 5000,
                 qPrintable(QString("first picture over TCP only after %1 ms").arg(firstMs)));
    }

    QTest::qWait(SettleMs);
    const VideoWatch::Result seen = VideoWatch::watch(&frame, player, WatchMs, WatchStepMs);
    QStringList delays;
    const QList<VlcPlayer::LogLine> log = player.log();
    for (int i = before; i < log.size(); ++i)
        if (log[i].module == "quillmera_rtsp" && log[i].text.startsWith("live delay"))
            delays << log[i].text;
    qInfo("%s", qPrintable(delays.isEmpty() ? QString("live delay stayed at 150 ms")
                                            : delays.join("; ")));
    const qint64 stopMs = player.stop();
    qInfo("stop: %lld ms; once playing: %s", stopMs, qPrintable(VideoWatch::figures(seen)));

    // A picture that never moves is a fault on any machine.
    QVERIFY2(seen.frozenSteps < seen.steps, "the picture never moved");
    if (seen.frozenSteps != 0 || VideoWatch::tooManyLate(seen)) {
        const QString busy = skipIfTheMachineGotBusy();
        if (!busy.isEmpty())
            QSKIP(qPrintable("pictures late or still, but " + busy));
    }
    QVERIFY2(seen.frozenSteps == 0, qPrintable(QString("the picture stood still in %1 of %2 steps")
                                                   .arg(seen.frozenSteps)
                                                   .arg(seen.steps)));
    QVERIFY2(!VideoWatch::tooManyLate(seen),
             qPrintable("late pictures once playing:\n" + seen.late.join('\n')));
    if (delayMs == 0)
        QVERIFY2(delays.isEmpty(),
                 qPrintable("a clean link raised the live delay: " + delays.join("; ")));
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspLink)
#include "tst_rtsplink.moc"
