// camera-sim's stream shapes at the protocol level: what the SDP names, what RTP carries, the
// order B-frames come in, the key frames a viewer is given or has to wait for, RTP-Info, 4K.

#include "camerasim.h"
#include "rtspsession.h"
#include "streamprobe.h"

extern "C" {
#include "paramsets.h"
}

#include <QtTest>

namespace {
const QString Address = QStringLiteral("127.0.20.6");
// Small pictures: the shapes, not the encoders' speed, are the point here.
const QStringList Small{"--size", "320x180"};

struct RtpPacket
{
    int payloadType = -1;
    quint32 timestamp = 0;
    QByteArray payload;
};

RtpPacket parse(const QByteArray &packet)
{
    RtpPacket p;
    if (packet.size() < 12 || (uchar(packet.at(0)) >> 6) != 2)
        return p;
    int offset = 12 + 4 * (packet.at(0) & 0x0F);
    if (packet.at(0) & 0x10 && packet.size() >= offset + 4)
        offset += 4 + 4 * ((uchar(packet.at(offset + 2)) << 8) | uchar(packet.at(offset + 3)));
    if (packet.size() < offset)
        return p;
    p.payloadType = packet.at(1) & 0x7F;
    p.timestamp = qFromBigEndian<quint32>(packet.constData() + 4);
    p.payload = packet.mid(offset);
    return p;
}

// Starts the simulator unless it runs, and plays its stream of that media type; false with the
// reason.
bool play(CameraSim &sim, RtspSession &session, QString *error,
          const QString &media = QStringLiteral("video"))
{
    if (sim.pid() <= 0 && !sim.start()) {
        *error = sim.errorText();
        return false;
    }
    return session.open(sim.rtspUrl(), QHostAddress(Address), 10000, error, media);
}

// Whether an H.264 or H.265 RTP payload starts a key frame: parameter sets, an IDR/IRAP
// picture, or an aggregate or first fragment of one.
bool startsKeyFrame(const QByteArray &payload, bool h265)
{
    if (payload.size() < 3)
        return false;
    if (h265) {
        auto key = [](int type) {
            return (type >= 16 && type <= 21) || (type >= 32 && type <= 34);
        };
        const int type = (uchar(payload.at(0)) >> 1) & 0x3F;
        if (type == 48) // aggregate: the first unit after its 16-bit size
            return payload.size() >= 5 && key((uchar(payload.at(4)) >> 1) & 0x3F);
        if (type == 49) // fragment: the start one
            return (payload.at(2) & 0x80) && key(payload.at(2) & 0x3F);
        return key(type);
    }
    const int type = payload.at(0) & 0x1F;
    if (type == 24)
        return payload.size() >= 4 && ((payload.at(3) & 0x1F) == 7 || (payload.at(3) & 0x1F) == 5);
    if (type == 28)
        return (payload.at(1) & 0x80) && (payload.at(1) & 0x1F) == 5;
    return type == 5 || type == 7;
}

// The first packet's key flag and the timestamp of the first key frame within timeoutMs.
struct KeyFrames
{
    bool firstIsKey = false;
    bool found = false;
    quint32 firstTimestamp = 0;
    quint32 keyTimestamp = 0;
    // RTP clock ticks (90 kHz) from the first picture to the key frame.
    qint64 wait() const { return qint32(keyTimestamp - firstTimestamp); }
};

KeyFrames firstKeyFrame(RtspSession &session, bool h265, int timeoutMs)
{
    KeyFrames k;
    QDeadlineTimer deadline(timeoutMs);
    bool first = true;
    while (!deadline.hasExpired()) {
        const RtpPacket p = parse(session.nextPacket(int(deadline.remainingTime())));
        if (p.payloadType < 0)
            continue;
        const bool key = startsKeyFrame(p.payload, h265);
        if (first) {
            k.firstIsKey = key;
            k.firstTimestamp = p.timestamp;
        }
        first = false;
        if (key) {
            k.found = true;
            k.keyTimestamp = p.timestamp;
            return k;
        }
    }
    return k;
}
} // namespace

class TestSimShapes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void describeAndRtp_data();
    void describeAndRtp();
    void bFramesComeReordered_data();
    void bFramesComeReordered();
    void keyFramesOnPlay_data();
    void keyFramesOnPlay();
    void rtpInfo_data();
    void rtpInfo();
    void fourK();
    void slicesEachAfterParameterSets_data();
    void slicesEachAfterParameterSets();
    void parameterSetsInTheSdp_data();
    void parameterSetsInTheSdp();
    void transportStreamNamesTheCodec_data();
    void transportStreamNamesTheCodec();
};

void TestSimShapes::describeAndRtp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("video"); // SDP lines of the video stream
    QTest::addColumn<int>("videoType"); // its RTP payload type
    QTest::addColumn<QString>("audio"); // of the audio stream, empty for none
    QTest::addColumn<int>("audioType");
    QTest::newRow("h264") << QStringList{} << "m=video 0 RTP/AVP 96\r\n.*a=rtpmap:96 H264/90000"
                          << 96 << QString() << -1;
    QTest::newRow("h264 b-frames")
        << QStringList{"--b-frames", "2"} << "a=rtpmap:96 H264/90000" << 96 << QString() << -1;
    QTest::newRow("h265") << QStringList{"--codec", "h265"} << "a=rtpmap:96 H265/90000" << 96
                          << QString() << -1;
    QTest::newRow("mjpeg") << QStringList{"--codec", "mjpeg"} << "m=video 0 RTP/AVP 26" << 26
                           << QString() << -1;
    QTest::newRow("mpegts") << QStringList{"--mpegts"}
                            << "m=video 0 RTP/AVP 33\r\n.*a=rtpmap:33 MP2T/90000" << 33 << QString()
                            << -1;
    // The audio rides in the transport stream: no stream of its own.
    QTest::newRow("mpegts h265 aac") << QStringList{"--mpegts", "--codec", "h265", "--audio", "aac"}
                                     << "MP2T/90000" << 33 << QString() << -1;
    QTest::newRow("aac") << QStringList{"--audio", "aac"} << "H264/90000" << 96
                         << "m=audio 0 RTP/AVP 97\r\n.*a=rtpmap:97 MPEG4-GENERIC/48000" << 97;
    QTest::newRow("pcma") << QStringList{"--audio", "pcma"} << "H264/90000" << 96
                          << "m=audio 0 RTP/AVP 8\r\n.*a=rtpmap:8 PCMA/8000" << 8;
    QTest::newRow("pcmu h265 b-frames")
        << QStringList{"--audio", "pcmu", "--codec", "h265", "--b-frames", "1"} << "H265/90000"
        << 96 << "m=audio 0 RTP/AVP 0\r\n.*a=rtpmap:0 PCMU/8000" << 0;
}

void TestSimShapes::describeAndRtp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, video);
    QFETCH(int, videoType);
    QFETCH(QString, audio);
    QFETCH(int, audioType);
    CameraSim sim(Address, Small + arguments);
    RtspSession session;
    QString error;
    QVERIFY2(play(sim, session, &error), qPrintable(error));
    const QString sdp = QString::fromLatin1(session.sdp());
    QVERIFY2(
        sdp.contains(QRegularExpression(video, QRegularExpression::DotMatchesEverythingOption)),
        qPrintable(sdp));
    QCOMPARE(sdp.count(QRegularExpression("(?m)^m=")), audio.isEmpty() ? 1 : 2);
    // RTP of that type keeps coming.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(parse(session.nextPacket(3000)).payloadType, videoType);
    if (audio.isEmpty())
        return;
    QVERIFY2(
        sdp.contains(QRegularExpression(audio, QRegularExpression::DotMatchesEverythingOption)),
        qPrintable(sdp));
    RtspSession listener;
    QVERIFY2(play(sim, listener, &error, "audio"), qPrintable(error));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(parse(listener.nextPacket(3000)).payloadType, audioType);
}

void TestSimShapes::bFramesComeReordered_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reordered");
    QTest::newRow("h264") << QStringList{} << false;
    QTest::newRow("h264 2 b-frames") << QStringList{"--b-frames", "2"} << true;
    QTest::newRow("h265") << QStringList{"--codec", "h265"} << false;
    QTest::newRow("h265 2 b-frames") << QStringList{"--codec", "h265", "--b-frames", "2"} << true;
}

void TestSimShapes::bFramesComeReordered()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, reordered);
    CameraSim sim(Address, Small + arguments);
    RtspSession session;
    QString error;
    QVERIFY2(play(sim, session, &error), qPrintable(error));
    // Presentation times in the order the pictures arrive: a B-frame comes after the later
    // picture it depends on, so its time is below the one before it.
    int pictures = 0, backwards = 0;
    quint32 last = 0;
    bool any = false;
    for (int i = 0; i < 400 && pictures < 50; ++i) {
        const RtpPacket p = parse(session.nextPacket(3000));
        QVERIFY2(p.payloadType >= 0, "RTP stopped");
        if (any && p.timestamp == last)
            continue;
        if (any && qint32(p.timestamp - last) < 0)
            ++backwards;
        any = true;
        last = p.timestamp;
        ++pictures;
    }
    QCOMPARE(pictures, 50);
    if (reordered) // two in every three pictures of I/P B B
        QVERIFY2(backwards >= 10, qPrintable(QString("%1 of 50 went back").arg(backwards)));
    else
        QCOMPARE(backwards, 0);
}

void TestSimShapes::keyFramesOnPlay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("h265");
    QTest::addColumn<bool>("keyOnPlay");
    // A 2 s interval, so that the next key frame is far off when the second viewer comes.
    QTest::newRow("h264") << QStringList{"--gop", "2"} << false << true;
    QTest::newRow("h264 b-frames") << QStringList{"--gop", "2", "--b-frames", "2"} << false << true;
    QTest::newRow("h265 b-frames")
        << QStringList{"--gop", "2", "--codec", "h265", "--b-frames", "2"} << true << true;
    QTest::newRow("h264 camera-like")
        << QStringList{"--gop", "2", "--no-key-on-play"} << false << false;
    QTest::newRow("h264 b-frames camera-like")
        << QStringList{"--gop", "2", "--no-key-on-play", "--b-frames", "2"} << false << false;
    QTest::newRow("h265 camera-like")
        << QStringList{"--codec", "h265", "--gop", "2", "--no-key-on-play"} << true << false;
    // The interval is in seconds whatever the picture rate.
    QTest::newRow("h264 camera-like at 10 fps")
        << QStringList{"--gop", "2", "--no-key-on-play", "--fps", "10"} << false << false;
    QTest::newRow("h265 camera-like at 50 fps")
        << QStringList{"--codec", "h265", "--gop", "2", "--no-key-on-play", "--fps", "50"} << true
        << false;
}

void TestSimShapes::keyFramesOnPlay()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, h265);
    QFETCH(bool, keyOnPlay);
    CameraSim sim(Address, Small + arguments);
    RtspSession first;
    QString error;
    QVERIFY2(play(sim, first, &error), qPrintable(error));
    // The first viewer of a camera finds its encoder running already.
    const KeyFrames one = firstKeyFrame(first, h265, 5000);
    QVERIFY2(one.found, "no key frame in 5 s");
    // A key frame made on PLAY comes after the pictures already on their way and in the
    // encoder (B-frames, look-ahead): within a few pictures, far below the interval.
    const qint64 soon = 90000 * 6 / 10;
    if (keyOnPlay)
        QVERIFY2(one.wait() <= soon, qPrintable(QString("waited %1 ticks").arg(one.wait())));
    else
        QVERIFY(!one.firstIsKey);

    // A second viewer half a second later: the next key frame is still far off, unless one is
    // made for it.
    QTest::qWait(500);
    RtspSession second;
    QVERIFY2(play(sim, second, &error), qPrintable(error));
    const KeyFrames two = firstKeyFrame(second, h265, 5000);
    QVERIFY2(two.found, "no key frame in 5 s for the second viewer");
    if (keyOnPlay) {
        QVERIFY2(two.wait() <= soon, qPrintable(QString("waited %1 ticks").arg(two.wait())));
    } else {
        QVERIFY(!two.firstIsKey);
        // Its first key frame is the stream's next one, about a whole interval after the
        // first viewer's (90 kHz RTP clock); one made for it would come within a second. The
        // interval counts pictures, which carry the time they leave the source, so on a
        // loaded machine late or dropped pictures move it by a few of them.
        const qint64 apart = qint32(two.keyTimestamp - one.keyTimestamp);
        const qint64 interval = 2 * 90000;
        QVERIFY2(qAbs(apart - interval) < interval / 4,
                 qPrintable(QString("key frames %1 ticks apart").arg(apart)));
    }
}

void TestSimShapes::rtpInfo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("rtpInfo");
    QTest::newRow("default") << QStringList{} << true;
    QTest::newRow("no rtp-info") << QStringList{"--no-rtp-info"} << false;
    QTest::newRow("no rtp-info aac") << QStringList{"--no-rtp-info", "--audio", "aac"} << false;
}

void TestSimShapes::rtpInfo()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, rtpInfo);
    CameraSim sim(Address, Small + arguments);
    RtspSession session;
    QString error;
    QVERIFY2(play(sim, session, &error), qPrintable(error));
    const QString answer = QString::fromLatin1(session.playAnswer());
    QVERIFY2(answer.startsWith("RTSP/1.0 200"), qPrintable(answer));
    QCOMPARE(answer.contains(QRegularExpression("(?im)^RTP-Info:.*seq=\\d+")), rtpInfo);
    // The rest of the reply and the stream as always.
    QVERIFY2(answer.contains(QRegularExpression("(?im)^Session:")), qPrintable(answer));
    QVERIFY2(answer.contains(QRegularExpression("(?im)^Range:")), qPrintable(answer));
    QVERIFY2(session.waitForKeyFrame(3000, &error), qPrintable(error));
    QCOMPARE(session.command("GET_PARAMETER", 2000, &error), 200);
}

void TestSimShapes::fourK()
{
    // The one place where the size is the point: a camera's 4K main stream.
    CameraSim sim(Address, {"--codec", "h265", "--size", "3840x2160", "--fps", "15"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    StreamProbe probe;
    QString error;
    QVERIFY2(probe.open(sim.rtspUrl(), 15000, &error), qPrintable(error));
    QCOMPARE(probe.codecName(), QStringLiteral("hevc"));
    QVERIFY2(probe.waitForFrames(30, 20000), "fewer than 30 pictures in 20 s");
    QCOMPARE(probe.latest().size(), QSize(3840, 2160));
}

// The NAL unit types an H.264 RTP payload carries (the units of an aggregate, the first of a
// fragment).
QList<int> nalTypes(const QByteArray &payload)
{
    QList<int> types;
    if (payload.isEmpty())
        return types;
    const int type = payload.at(0) & 0x1F;
    if (type == 24) {
        for (int at = 1; at + 2 < payload.size();) {
            const int size = (uchar(payload.at(at)) << 8) | uchar(payload.at(at + 1));
            types << (payload.at(at + 2) & 0x1F);
            at += 2 + size;
        }
    } else if (type == 28) {
        if (payload.size() > 1 && (payload.at(1) & 0x80))
            types << (payload.at(1) & 0x1F);
    } else {
        types << type;
    }
    return types;
}

void TestSimShapes::slicesEachAfterParameterSets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("slices");
    QTest::newRow("one slice") << QStringList{} << 1;
    QTest::newRow("4 slices") << QStringList{"--slices", "4"} << 4;
    QTest::newRow("4 slices, no sprop") << QStringList{"--slices", "4", "--no-sprop"} << 4;
}

void TestSimShapes::slicesEachAfterParameterSets()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, slices);
    CameraSim sim(Address, Small + arguments);
    RtspSession session;
    QString error;
    QVERIFY2(play(sim, session, &error), qPrintable(error));
    // The units of the first whole key frame: its RTP packets share its timestamp.
    QList<int> units;
    quint32 key = 0;
    bool inKey = false;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const RtpPacket p = parse(session.nextPacket(int(deadline.remainingTime())));
        if (p.payloadType < 0)
            continue;
        const QList<int> types = nalTypes(p.payload);
        if (!inKey && types.contains(7)) {
            inKey = true;
            key = p.timestamp;
        }
        if (inKey && p.timestamp != key)
            break;
        if (inKey)
            units += types;
    }
    QVERIFY2(inKey, "no key frame in 5 s");
    // A payloader sending the parameter sets with each key frame puts them before each slice.
    QCOMPARE(units.count(5), slices);
    for (int i = 0; i < units.size(); ++i)
        if (units[i] == 5)
            QVERIFY2(i >= 2 && units[i - 1] == 8 && units[i - 2] == 7,
                     qPrintable(QString("slice %1 of %2 without parameter sets before it")
                                    .arg(units.mid(0, i + 1).count(5))
                                    .arg(slices)));
}

void TestSimShapes::parameterSetsInTheSdp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("inSdp");
    // The reorder depth the SPS states, -1 for none.
    QTest::addColumn<int>("reorder");
    QTest::newRow("h264") << QStringList{} << true << 0;
    QTest::newRow("h264 2 b-frames") << QStringList{"--b-frames", "2"} << true << 1;
    QTest::newRow("h264 2 b-frames, no reorder info")
        << QStringList{"--b-frames", "2", "--no-reorder-info"} << true << -1;
    QTest::newRow("h264 no sprop") << QStringList{"--no-sprop"} << false << 0;
    QTest::newRow("h265 no sprop") << QStringList{"--codec", "h265", "--no-sprop"} << false << 0;
}

void TestSimShapes::parameterSetsInTheSdp()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, inSdp);
    QFETCH(int, reorder);
    CameraSim sim(Address, Small + arguments);
    RtspSession session;
    QString error;
    QVERIFY2(play(sim, session, &error), qPrintable(error));
    const QString sdp = QString::fromLatin1(session.sdp());
    QCOMPARE(sdp.contains("sprop-"), inSdp);
    // What else the format line says stays, well-formed.
    QVERIFY2(!sdp.contains(QRegularExpression("(?m)^a=fmtp:96( [^\\r\\n]*;)?\\s*$")),
             qPrintable(sdp));
    if (!arguments.contains("h265"))
        QVERIFY2(sdp.contains("packetization-mode=1"), qPrintable(sdp));
    if (inSdp) {
        const QRegularExpressionMatch m =
            QRegularExpression("sprop-parameter-sets=([A-Za-z0-9+/=]+),").match(sdp);
        QVERIFY2(m.hasMatch(), qPrintable(sdp));
        QByteArray annexB("\0\0\0\1", 4);
        annexB += QByteArray::fromBase64(m.captured(1).toLatin1());
        quillmera_video_info info = {0, 0, -2};
        QVERIFY(quillmera_h264_info(reinterpret_cast<const uint8_t *>(annexB.constData()),
                                    size_t(annexB.size()), &info));
        QCOMPARE(info.reorder, reorder);
        QCOMPARE(QSize(int(info.width), int(info.height)), QSize(320, 180));
    }
    // The stream decodes all the same, its parameter sets found in it.
    session.close();
    StreamProbe probe;
    QVERIFY2(probe.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY2(probe.waitForFrames(20, 10000), "fewer than 20 pictures in 10 s");
}

void TestSimShapes::transportStreamNamesTheCodec_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The video's stream type in the PMT.
    QTest::addColumn<int>("streamType");
    QTest::newRow("h264") << QStringList{"--mpegts"} << 0x1B;
    QTest::newRow("h264 as private data") << QStringList{"--mpegts", "--ts-private"} << 0x06;
    QTest::newRow("h265 and aac, video as private data")
        << QStringList{"--mpegts", "--ts-private", "--codec", "h265", "--audio", "aac"} << 0x06;
}

void TestSimShapes::transportStreamNamesTheCodec()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, streamType);
    CameraSim sim(Address, Small + arguments);
    RtspSession session;
    QString error;
    QVERIFY2(play(sim, session, &error), qPrintable(error));
    // The stream types of the first PMT section (it fits in one transport packet).
    QList<int> types;
    QDeadlineTimer deadline(5000);
    while (types.isEmpty() && !deadline.hasExpired()) {
        const RtpPacket p = parse(session.nextPacket(int(deadline.remainingTime())));
        for (int at = 0; at + 188 <= p.payload.size(); at += 188) {
            const auto *ts = reinterpret_cast<const uchar *>(p.payload.constData() + at);
            if (ts[0] != 0x47 || !(ts[1] & 0x40) || !(ts[3] & 0x10))
                continue;
            int i = 4 + ((ts[3] & 0x20) ? 1 + ts[4] : 0);
            i += 1 + ts[i];
            if (i + 12 > 188 || ts[i] != 0x02)
                continue;
            const int end = i + 3 + (((ts[i + 1] & 0x0F) << 8) | ts[i + 2]) - 4;
            for (int e = i + 12 + (((ts[i + 10] & 0x0F) << 8) | ts[i + 11]); e + 5 <= end;
                 e += 5 + (((ts[e + 3] & 0x0F) << 8) | ts[e + 4]))
                types << ts[e];
        }
    }
    QVERIFY2(!types.isEmpty(), "no PMT in 5 s");
    QVERIFY2(types.contains(streamType), qPrintable(QString("stream types %1").arg([&] {
                 QStringList t;
                 for (int v : types)
                     t << QString::number(v, 16);
                 return t.join(' ');
             }())));
    QCOMPARE(types.contains(0x0F), arguments.contains("aac"));
    // libavformat finds the codec anyway, from the packets (beside audio the video's first
    // packets are left out: a client that looks for video only at its start finds none).
    if (arguments.contains("--audio"))
        return;
    session.close();
    StreamProbe probe;
    QVERIFY2(probe.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY2(probe.waitForFrames(10, 10000), "fewer than 10 pictures in 10 s");
}

QTEST_GUILESS_MAIN(TestSimShapes)
#include "tst_simshapes.moc"
