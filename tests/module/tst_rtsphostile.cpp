// The project's RTSP input against servers that break the protocol: through the real libvlc,
// each either ends the input or keeps playing; nothing crashes, stop never hangs, and no
// server makes the process allocate without bound.

#include "hostilertspserver.h"
#include "videowatch.h"
#include "vlcplayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QtTest>
#include <memory>

using Fault = HostileRtspServer::Fault;
using Media = HostileRtspServer::Media;
using Rtp = HostileRtspServer::Rtp;

namespace {

// Stop must return within 500 ms; this only tells a hang from a slow stop.
const int StopHangMs = 2000;
// How long a row that may play on is watched.
const int WatchMs = 2500;

} // namespace

class TestRtspHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileServer_data();
    void hostileServer();
    void boundsWhatAServerMakesItAllocate();
};

void TestRtspHostile::initTestCase()
{
    const QString plugins = qEnvironmentVariable("VLC_PLUGIN_PATH");
    QVERIFY2(QFileInfo::exists(plugins + "/libquillmera_rtsp_plugin.so"),
             qPrintable("the RTSP input is not in VLC_PLUGIN_PATH=" + plugins));
}

void TestRtspHostile::hostileServer_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Media>("media");
    QTest::addColumn<Rtp>("rtp");
    QTest::addColumn<bool>("refuseUdp");
    // 0: may play on; otherwise the input must have ended within this many ms.
    QTest::addColumn<int>("endsWithinMs");

    // Replies the handshake cannot use: the input ends, at the latest after its 5 s time-out.
    QTest::newRow("garbage status line")
        << "127.0.10.20" << Fault::GarbageStatusLine << Media::H264 << Rtp::None << false << 9000;
    QTest::newRow("random bytes as reply")
        << "127.0.10.21" << Fault::BinaryReply << Media::H264 << Rtp::None << false << 9000;
    QTest::newRow("endless status line")
        << "127.0.10.22" << Fault::EndlessStatusLine << Media::H264 << Rtp::None << false << 9000;
    QTest::newRow("Content-Length too long")
        << "127.0.10.23" << Fault::LongContentLength << Media::H264 << Rtp::None << false << 9000;
    QTest::newRow("Content-Length huge")
        << "127.0.10.24" << Fault::HugeContentLength << Media::H264 << Rtp::None << false << 9000;
    QTest::newRow("Content-Length too short")
        << "127.0.10.25" << Fault::ShortContentLength << Media::H264 << Rtp::None << false << 9000;
    QTest::newRow("Content-Length negative") << "127.0.10.26" << Fault::NegativeContentLength
                                             << Media::H264 << Rtp::None << false << 9000;
    QTest::newRow("close on OPTIONS")
        << "127.0.10.27" << Fault::CloseOnOptions << Media::H264 << Rtp::None << false << 3000;
    QTest::newRow("close on DESCRIBE")
        << "127.0.10.28" << Fault::CloseOnDescribe << Media::H264 << Rtp::None << false << 3000;
    QTest::newRow("close on SETUP")
        << "127.0.10.29" << Fault::CloseOnSetup << Media::H264 << Rtp::None << false << 3000;
    QTest::newRow("close on PLAY")
        << "127.0.10.30" << Fault::CloseOnPlay << Media::H264 << Rtp::None << false << 3000;

    // Odd but usable descriptions: either outcome, as long as nothing breaks.
    QTest::newRow("huge SDP") << "127.0.10.31" << Fault::HugeSdp << Media::H264
                              << Rtp::RandomPayloads << false << 0;
    QTest::newRow("SDP with 2000 streams") << "127.0.10.32" << Fault::ManySdpStreams << Media::H264
                                           << Rtp::RandomPayloads << false << 0;

    // A valid session whose RTP is garbage: the decoders get random data.
    QTest::newRow("random H.264 payloads over UDP")
        << "127.0.10.40" << Fault::None << Media::H264 << Rtp::RandomPayloads << false << 0;
    QTest::newRow("random H.264 payloads over TCP")
        << "127.0.10.41" << Fault::None << Media::H264 << Rtp::RandomPayloads << true << 0;
    QTest::newRow("random H.265 payloads")
        << "127.0.10.42" << Fault::None << Media::H265 << Rtp::RandomPayloads << false << 0;
    QTest::newRow("random JPEG payloads")
        << "127.0.10.43" << Fault::None << Media::Jpeg << Rtp::RandomPayloads << false << 0;
    QTest::newRow("random AAC payloads")
        << "127.0.10.44" << Fault::None << Media::Aac << Rtp::RandomPayloads << false << 0;
    QTest::newRow("random G.711 payloads")
        << "127.0.10.45" << Fault::None << Media::Pcma << Rtp::RandomPayloads << false << 0;
    QTest::newRow("random H.264 and AAC payloads")
        << "127.0.10.46" << Fault::None << Media::H264AndAac << Rtp::RandomPayloads << false << 0;
    QTest::newRow("random bytes as RTP over UDP")
        << "127.0.10.47" << Fault::None << Media::H264 << Rtp::RandomPackets << false << 0;
    QTest::newRow("random bytes as RTP over TCP")
        << "127.0.10.48" << Fault::None << Media::H264 << Rtp::RandomPackets << true << 0;
    QTest::newRow("random RTP timestamps, H.264")
        << "127.0.10.49" << Fault::None << Media::H264 << Rtp::WildTimestamps << false << 0;
    QTest::newRow("random RTP timestamps, G.711")
        << "127.0.10.50" << Fault::None << Media::Pcma << Rtp::WildTimestamps << false << 0;
}

void TestRtspHostile::hostileServer()
{
    QFETCH(QString, address);
    QFETCH(Fault, fault);
    QFETCH(Media, media);
    QFETCH(Rtp, rtp);
    QFETCH(bool, refuseUdp);
    QFETCH(int, endsWithinMs);

    HostileRtspServer server(address, fault, media, rtp, refuseUdp, qHash(address));
    QVERIFY2(server.listen(), qPrintable(server.errorText()));
    const std::unique_ptr<QFrame> frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));

    VlcPlayer player;
    QVERIFY(player.isValid());
    QElapsedTimer timer;
    timer.start();
    player.play(server.url(), frame.get());
    if (endsWithinMs > 0) {
        QVERIFY2(player.waitForEnd(endsWithinMs),
                 qPrintable(QString("still in state %1 after %2 ms; requests:\n%3")
                                .arg(player.state())
                                .arg(endsWithinMs)
                                .arg(server.requests().join("\n").left(4000))));
        qInfo("input ended after %lld ms", timer.elapsed());
    } else {
        player.waitForEnd(WatchMs);
        qInfo("after %lld ms: state %d, %d RTP packets sent", timer.elapsed(), player.state(),
              server.rtpPacketsSent());
    }
    const qint64 stopMs = player.stop();
    qInfo("stop: %lld ms", stopMs);
    QVERIFY2(stopMs < StopHangMs, qPrintable(QString("stop took %1 ms").arg(stopMs)));
}

namespace {

// The process's peak resident memory so far, KiB (VmHWM).
qint64 peakKib()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// A DESCRIBE reply that claims 2 GB of SDP and sends bytes as fast as they are read: the input
// gives up at once rather than take it all in.
void TestRtspHostile::boundsWhatAServerMakesItAllocate()
{
    HostileRtspServer server("127.0.10.51", Fault::GiantSdp);
    QVERIFY2(server.listen(), qPrintable(server.errorText()));
    const std::unique_ptr<QFrame> frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));
    VlcPlayer player;
    QVERIFY(player.isValid());
    const qint64 before = peakKib();
    QVERIFY(before > 0);
    QElapsedTimer timer;
    timer.start();
    player.play(server.url(), frame.get());
    const bool ended = player.waitForEnd(9000);
    const qint64 grown = (peakKib() - before) / 1024;
    qInfo("ended %d after %lld ms; %lld MiB of the body sent, peak memory grew by %lld MiB", ended,
          timer.elapsed(), server.bodyBytesSent() >> 20, grown);
    QVERIFY2(grown < 256, qPrintable(QString("the process grew by %1 MiB").arg(grown)));
    QVERIFY(ended);
    QVERIFY(player.stop() < StopHangMs);
}

QTEST_MAIN(TestRtspHostile)
#include "tst_rtsphostile.moc"
