// The project's RTSP input across an impaired link: the test runs the viewer in a network
// namespace of its own and camera-sim in another, joined by a link that delays each direction
// (vde_switch and wirefilter, see delayedlink), and, where UDP brings nothing, with UDP dropped
// by nftables. The picture must come, keep changing, and not be late once it plays.

#include "childprocess.h"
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

// The link and the camera behind it; everything it started ends with it, by process id.
class ImpairedCamera
{
public:
    ~ImpairedCamera() { stop(); }

    void stop()
    {
        if (m_sim)
            m_sim->end();
        for (const char *name : {"wirefilter.pid", "switch.pid", "holder.pid"}) {
            QFile file(m_dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                const qint64 pid = file.readAll().trimmed().toLongLong();
                if (pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
                file.close();
                file.remove();
            }
        }
        if (m_tag > 0)
            QProcess::execute("ip", {"link", "del", QStringLiteral("qmv%1").arg(m_tag)});
        m_sim.reset();
        m_tag = 0;
    }

    QString errorText() const { return m_error; }
    QString url() const { return QStringLiteral("rtsp://%1/1").arg(cameraAddress()); }

    // Each link of a test has its own TAG, devices and addresses.
    bool start(int tag, int delayMs, int jitterMs, bool dropUdp)
    {
        m_tag = tag;
        QProcess link;
        link.start(QStringLiteral(DELAYED_LINK),
                   {m_dir.path(), QString::number(tag), QString::number(delayMs),
                    QString::number(jitterMs), QStringLiteral("127.0.%1.1").arg(20 + tag),
                    cameraAddress(), dropUdp ? "drop-udp" : ""});
        if (!link.waitForFinished(20000) || link.exitCode() != 0) {
            m_error = "the link could not be made: " + link.readAllStandardError();
            return false;
        }
        const QString holder = QString::fromLatin1(link.readAllStandardOutput()).trimmed();
        m_sim = std::make_unique<ChildProcess>();
        m_sim->setProcessChannelMode(QProcess::MergedChannels);
        m_sim->start("nsenter", {"-t", holder, "-n", QStringLiteral(CAMERA_SIM_PATH), "--address",
                                 cameraAddress()});
        QElapsedTimer timer;
        timer.start();
        QByteArray output;
        while (timer.elapsed() < 15000 && !output.contains("READY")) {
            m_sim->waitForReadyRead(200);
            output += m_sim->readAll();
            if (m_sim->state() == QProcess::NotRunning)
                break;
        }
        if (!output.contains("READY")) {
            m_error = "camera-sim did not start behind the link: " + output;
            return false;
        }
        return true;
    }

private:
    QString cameraAddress() const { return QStringLiteral("127.0.%1.2").arg(20 + m_tag); }

    int m_tag = 0;
    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_sim;
    QString m_error;
};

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
            QSKIP(qPrintable(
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
    QUILLMERA_SKIP_UNLESS_PROCESSOR(CoresNeeded);

    ImpairedCamera camera;
    QVERIFY2(camera.start(tag, delayMs, jitterMs, dropUdp), qPrintable(camera.errorText()));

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
        const QString busy = skipIfTheMachineGotBusy();
        if (!busy.isEmpty())
            QSKIP(qPrintable("no picture, but " + busy));
        std::fprintf(stderr, "%s", qPrintable(player.logText()));
        QFAIL("no picture; libvlc's log is above");
    }
    const qint64 firstMs = sincePlay.elapsed();
    qInfo("first picture after %lld ms", firstMs);
    if (dropUdp) {
        bool overTcp = false;
        for (const VlcPlayer::LogLine &line : player.log().mid(before))
            overTcp = overTcp || line.text.contains("retrying with TCP");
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
    qInfo("stop: %lld ms; late pictures once playing: %lld", stopMs,
          static_cast<long long>(seen.late.size()));

    if (seen.frozenSteps != 0 || !seen.late.isEmpty()) {
        const QString busy = skipIfTheMachineGotBusy();
        if (!busy.isEmpty())
            QSKIP(qPrintable("pictures late or still, but " + busy));
    }
    QVERIFY2(seen.frozenSteps == 0, qPrintable(QString("the picture stood still in %1 of %2 steps")
                                                   .arg(seen.frozenSteps)
                                                   .arg(seen.steps)));
    QVERIFY2(seen.late.isEmpty(),
             qPrintable("late pictures once playing:\n" + seen.late.join('\n')));
    if (delayMs == 0)
        QVERIFY2(delays.isEmpty(),
                 qPrintable("a clean link raised the live delay: " + delays.join("; ")));
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspLink)
#include "tst_rtsplink.moc"
