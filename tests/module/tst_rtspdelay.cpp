// The size of the project's RTSP input's live delay, and how fast it follows a link that gets
// worse while the stream plays: the viewer here, camera-sim behind a link that delays each
// packet by a varying time (vde_switch and wirefilter, see delayedlink; its delay is changed
// through wirefilter's management socket). The delay must cover the pictures' arrival spread
// plus the time to decode and draw one (the input's reserve, 60 ms up to 1080p), stay at the
// short default where that is less, and catch up with a worse link within a few seconds,
// without late pictures once it has.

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

const int PictureWaitMs = 15000;
const int StopHangMs = 2000;
// The input's delay unless the link needs more, and the reserve on top of the spread.
const int DefaultDelayMs = 150;
const int ReserveMs = 60;
// The delay moves in steps of a few ms per picture and is logged when it moved by 20 ms.
const int ToleranceMs = 30;
// The input measures the spread over the last 5 s.
const int SpreadWindowMs = 5000;
// A worse link must be followed within this long (the delay may grow by 8 ms with each packet;
// a step of 150 ms is followed in 0.3 to 0.4 s, at 1 ms a packet it took 1.2 s).
const int FollowMs = 1000;
// Cores' worth of processor time the link's filter, the simulator, the player and X need to
// keep the stream in real time, or the machine itself spreads the pictures' arrival (about 0.5
// measured alone); less skips the row.
const double CoresNeeded = 1.0;

struct Delay
{
    int delayMs = -1;
    int spreadMs = -1;
};

// The input's latest "live delay D ms (arrival spread S ms)" from line `from` on.
Delay latestDelay(const VlcPlayer &player, int from = 0)
{
    static const QRegularExpression re("^live delay (\\d+) ms \\(arrival spread (\\d+) ms\\)$");
    Delay d;
    const QList<VlcPlayer::LogLine> log = player.log();
    for (int i = from; i < log.size(); ++i) {
        if (log[i].module != "quillmera_rtsp")
            continue;
        const QRegularExpressionMatch m = re.match(log[i].text);
        if (m.hasMatch())
            d = {m.captured(1).toInt(), m.captured(2).toInt()};
    }
    return d;
}

// What the delay should be for a measured spread.
int expectedDelay(int spreadMs)
{
    return std::max(DefaultDelayMs, spreadMs + ReserveMs);
}

} // namespace

class TestRtspDelay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void delayCoversTheSpread_data();
    void delayCoversTheSpread();
    void cleanupTestCase();

private:
    // One engine for every row, as in the link test: a second libvlc engine in this process,
    // after the first was released, has crashed loading its video output.
    std::unique_ptr<VlcPlayer> m_player;
};

void TestRtspDelay::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
    for (const char *tool : {"vde_switch", "wirefilter", "ip", "nsenter"})
        if (QStandardPaths::findExecutable(tool).isEmpty() &&
            QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
            QFAIL(qPrintable(
                QString("%1 is not installed (scripts/packages.txt lists it)").arg(tool)));
    if (::unshare(CLONE_NEWNET) != 0)
        QSKIP("needs network namespaces of its own (root, as in CI)");
    m_player = std::make_unique<VlcPlayer>();
    QVERIFY(m_player->isValid());
}

void TestRtspDelay::cleanupTestCase()
{
    m_player.reset();
}

void TestRtspDelay::delayCoversTheSpread_data()
{
    QTest::addColumn<int>("tag");
    // The link as the stream starts, and as it becomes (-1: it stays).
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("laterDelayMs");
    QTest::addColumn<int>("laterJitterMs");

    // A spread of about 300 ms: the delay is that plus the reserve.
    QTest::newRow("200 ms +- 150 ms") << 4 << 200 << 150 << -1 << -1;
    // Clean at first, at the short delay; then a spread of about 240 ms.
    QTest::newRow("clean, then 150 ms +- 120 ms") << 5 << 0 << 0 << 150 << 120;
}

void TestRtspDelay::delayCoversTheSpread()
{
    QFETCH(int, tag);
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    QFETCH(int, laterDelayMs);
    QFETCH(int, laterJitterMs);

    DelayedCamera link(QStringLiteral(DELAYED_LINK), QStringLiteral(CAMERA_SIM_PATH));
    QVERIFY2(link.start(tag, delayMs, jitterMs), qPrintable(link.errorText()));
    const std::unique_ptr<QFrame> window = VideoWatch::videoFrame();
    QFrame &frame = *window;
    QVERIFY(QTest::qWaitForWindowExposed(&frame, 5000));
    VlcPlayer &player = *m_player;
    struct StopAtEnd
    {
        VlcPlayer &player;
        ~StopAtEnd() { player.stop(); }
    } stopAtEnd{player};
    const int before = player.log().size();
    // No picture, a spread the link did not make, a delay slow to follow, late or still
    // pictures, on a machine that got too busy during the row say nothing of the input: with
    // the link and the camera ended, the row's share is measured again.
    const auto skipIfTheMachineGotBusy = [&] {
        player.stop();
        link.stop();
        return ProcessorShare::shortOf(CoresNeeded);
    };
    player.play(link.url(), &frame);
    if (!Pixels::waitForPicture(&frame, PictureWaitMs)) {
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("no picture; libvlc's log is above");
    }

    // The spread as the input measures it, over a whole window of it.
    QTest::qWait(SpreadWindowMs + 1000);
    Delay now = latestDelay(player, before);
    if (jitterMs == 0) {
        if (now.delayMs >= 0) {
            const QString busy = skipIfTheMachineGotBusy();
            if (!busy.isEmpty())
                QSKIP(qPrintable(QString("a clean link raised the delay to %1 ms (arrival "
                                         "spread %2 ms), but %3")
                                     .arg(now.delayMs)
                                     .arg(now.spreadMs)
                                     .arg(busy)));
        }
        QVERIFY2(now.delayMs < 0,
                 qPrintable(QString("a clean link raised the delay to %1 ms").arg(now.delayMs)));
    } else {
        // The spread moves with every picture and the delay follows it in steps: read once the
        // delay has caught up with the spread it saw, within a second more.
        QElapsedTimer settling;
        settling.start();
        while (qAbs(now.delayMs - expectedDelay(now.spreadMs)) > ToleranceMs &&
               settling.elapsed() < 1000) {
            QTest::qWait(100);
            now = latestDelay(player, before);
        }
        qInfo("link %d+%d ms: live delay %d ms for a spread of %d ms", delayMs, jitterMs,
              now.delayMs, now.spreadMs);
        if (now.delayMs <= 0)
            std::fprintf(stderr, "%s", qPrintable(player.logText()));
        // On any machine a link this uneven raises the delay; how closely it follows the
        // spread holds only in real time (a busy machine spreads the arrival itself).
        QVERIFY2(now.delayMs > 0, "the input never raised its delay; libvlc's log is above");
        if (qAbs(now.delayMs - expectedDelay(now.spreadMs)) > ToleranceMs) {
            const QString busy = skipIfTheMachineGotBusy();
            if (!busy.isEmpty())
                QSKIP(qPrintable(QString("live delay %1 ms for a spread of %2 ms, but %3")
                                     .arg(now.delayMs)
                                     .arg(now.spreadMs)
                                     .arg(busy)));
        }
        QVERIFY2(qAbs(now.delayMs - expectedDelay(now.spreadMs)) <= ToleranceMs,
                 qPrintable(QString("live delay %1 ms for a spread of %2 ms, not %3 ms")
                                .arg(now.delayMs)
                                .arg(now.spreadMs)
                                .arg(expectedDelay(now.spreadMs))));
    }

    if (laterDelayMs >= 0) {
        QVERIFY2(link.setDelay(laterDelayMs, laterJitterMs), qPrintable(link.errorText()));
        const int changedAt = player.log().size();
        QElapsedTimer sinceChange;
        sinceChange.start();
        // Caught up once the delay covers the new spread (measured as it grows) and the
        // spread itself has grown to most of the jitter's range.
        bool caughtUp = false;
        while (!caughtUp && sinceChange.elapsed() < FollowMs) {
            QTest::qWait(100);
            now = latestDelay(player, changedAt);
            caughtUp = now.spreadMs >= laterJitterMs * 3 / 2 &&
                       now.delayMs >= expectedDelay(now.spreadMs) - ToleranceMs;
        }
        qInfo("link %d+%d ms from %lld ms on: live delay %d ms for a spread of %d ms", laterDelayMs,
              laterJitterMs, sinceChange.elapsed(), now.delayMs, now.spreadMs);
        if (!caughtUp) {
            const QString busy = skipIfTheMachineGotBusy();
            if (!busy.isEmpty())
                QSKIP(qPrintable(QString("%1 ms after the link got worse the live delay was %2 "
                                         "ms for a spread of %3 ms, but %4")
                                     .arg(FollowMs)
                                     .arg(now.delayMs)
                                     .arg(now.spreadMs)
                                     .arg(busy)));
        }
        QVERIFY2(caughtUp, qPrintable(QString("%1 ms after the link got worse the live delay was "
                                              "%2 ms for a spread of %3 ms")
                                          .arg(FollowMs)
                                          .arg(now.delayMs)
                                          .arg(now.spreadMs)));
    }

    // From here on no more than a few per cent of the pictures come late.
    const int watchFrom = player.log().size();
    const VideoWatch::Result seen = VideoWatch::watch(&frame, player, 4000);
    if (seen.frozenSteps != 0 || VideoWatch::tooManyLate(seen))
        for (const VlcPlayer::LogLine &line : player.log().mid(watchFrom))
            std::fprintf(stderr, "[%s] %s\n", qPrintable(line.module), qPrintable(line.text));
    const qint64 stopMs = player.stop();
    qInfo("stop: %lld ms; %s", stopMs, qPrintable(VideoWatch::figures(seen)));
    // A picture that never moves, or a stop that hangs, is a fault on any machine.
    QVERIFY2(seen.frozenSteps < seen.steps, "the picture never moved");
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
    const bool held = laterDelayMs < 0 ? seen.frozenSteps == 0 && !VideoWatch::tooManyLate(seen)
                                       : seen.frozenSteps * 2 < seen.steps;
    if (!held) {
        const QString busy = skipIfTheMachineGotBusy();
        if (!busy.isEmpty())
            QSKIP(qPrintable(QString("%1 late pictures, %2 of %3 steps without change, but %4")
                                 .arg(seen.late.size())
                                 .arg(seen.frozenSteps)
                                 .arg(seen.steps)
                                 .arg(busy)));
    }
    if (laterDelayMs < 0) {
        QVERIFY2(seen.frozenSteps == 0,
                 qPrintable(QString("the picture stood still in %1 of %2 steps")
                                .arg(seen.frozenSteps)
                                .arg(seen.steps)));
        QVERIFY2(!VideoWatch::tooManyLate(seen),
                 qPrintable("late pictures:\n" + seen.late.join('\n')));
    } else {
        // The step itself holds every packet back at once, and VLC's clock takes the first
        // clock reference that comes that late for a stall and buffers afresh: a still of
        // about half a second. The picture must flow on.
        QVERIFY2(seen.frozenSteps * 2 < seen.steps,
                 qPrintable(QString("after the link got worse the picture stood still in %1 "
                                    "of %2 steps")
                                .arg(seen.frozenSteps)
                                .arg(seen.steps)));
    }
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspDelay)
#include "tst_rtspdelay.moc"
