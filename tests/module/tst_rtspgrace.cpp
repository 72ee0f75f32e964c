// The input's closing grace, through the real libvlc: a stop against a server that no longer
// reads its control connection, so that the TEARDOWN cannot go out, returns within the 500 ms
// the input promises.
//
// The test runs in a network namespace of its own with a small TCP send buffer limit, so that
// the keep-alives the client sends fill the connection within a second (on loopback the kernel
// lets a send buffer grow to megabytes).

#include "hostilertspserver.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QtTest>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The input's own bound on a stop; here it is the promise under test, not a speed figure.
const int PromisedStopMs = 500;

bool bringUpLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request = {};
    qstrncpy(request.ifr_name, "lo", IFNAMSIZ);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

} // namespace

class TestRtspGrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopsWithinTheClosingGrace();
};

void TestRtspGrace::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
    // Threads started from here on (libvlc's among them) share the namespace.
    if (::unshare(CLONE_NEWNET) != 0)
        QSKIP("needs a network namespace of its own (root, as in CI)");
    QVERIFY2(bringUpLoopback(), "cannot bring up the namespace's loopback");
    QFile wmem("/proc/sys/net/ipv4/tcp_wmem");
    QVERIFY2(wmem.open(QIODevice::WriteOnly) && wmem.write("4096 16384 65536\n") > 0,
             "cannot limit the namespace's TCP send buffers");
}

void TestRtspGrace::stopsWithinTheClosingGrace()
{
    HostileRtspServer server("127.0.10.60", HostileRtspServer::Fault::StopReadingAfterPlay,
                             HostileRtspServer::Media::H264,
                             HostileRtspServer::Rtp::RandomPayloads);
    QVERIFY2(server.listen(), qPrintable(server.errorText()));
    const std::unique_ptr<QFrame> frame = VideoWatch::videoFrame();
    VlcPlayer player;
    QVERIFY(player.isValid());
    player.play(server.url(), frame.get());
    QTRY_VERIFY_WITH_TIMEOUT(server.rtpPacketsSent() > 0, 5000);
    // Long enough for the keep-alives to fill what the connection holds.
    QTest::qWait(2000);
    QVERIFY2(!player.hasEnded(), qPrintable(player.logText()));
    const qint64 stopMs = player.stop();
    QString closed;
    for (const VlcPlayer::LogLine &line : player.log())
        if (line.text.startsWith("session closed in"))
            closed = line.text;
    qInfo("stop with the TEARDOWN stuck: %lld ms (%s)", stopMs, qPrintable(closed));
    QVERIFY2(stopMs < PromisedStopMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

QTEST_MAIN(TestRtspGrace)
#include "tst_rtspgrace.moc"
