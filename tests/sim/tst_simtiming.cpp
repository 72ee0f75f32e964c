// camera-sim's stream timing, as the input's tests rely on it: fewer than one picture a second,
// pictures only when the scene changes, a stall with and without its burst, a change of the
// picture size, each picture's number and time readable from the picture, RTP over TCP only,
// and the log of the sessions that viewers set up and tear down.

#include "camerasim.h"
#include "picturecode.h"
#include "rtspsession.h"
#include "streamprobe.h"
#include "viscaclient.h"

#include <QElapsedTimer>
#include <QTime>
#include <QtTest>
#include <algorithm>

namespace {
const QString Address = QStringLiteral("127.0.20.8");

// An RTP packet's timestamp (0 for what is not RTP).
quint32 rtpTime(const QByteArray &packet)
{
    // The fixed RTP header is 12 bytes and its top two bits hold the version, always 2. Checking
    // the size first keeps the byte reads below within the packet.
    if (packet.size() < 12 || (uchar(packet.at(0)) >> 6) != 2)
        return 0;
    // Bytes 4 to 7 hold the time, most significant first: 00 01 5F 90 gives 90000, one second of a
    // 90 kHz clock. Going through uchar keeps bytes from 0x80 up from being sign-extended, and
    // widening to quint32 before the shift keeps the top byte out of a signed int's sign bit.
    return (quint32(uchar(packet.at(4))) << 24) | (quint32(uchar(packet.at(5))) << 16) |
           (quint32(uchar(packet.at(6))) << 8) | quint32(uchar(packet.at(7)));
}

// A packet as it came: its RTP time and when (ms since the watch began).
struct Arrival
{
    quint32 time;
    qint64 at;
};

// Every RTP packet of the session for `ms`.
QVector<Arrival> arrivals(RtspSession &session, int ms)
{
    QVector<Arrival> all;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // The wait is only what is left of `ms`, so a silent stream cannot hold the loop past its
        // end. The clock is read again after the loop's own check and may have reached `ms` by
        // then; the lower bound of 1 keeps the wait from being zero or negative.
        const QByteArray packet =
            session.nextPacket(int(std::max<qint64>(1, ms - timer.elapsed())));
        if (!packet.isEmpty())
            all.append({rtpTime(packet), timer.elapsed()});
    }
    return all;
}

// When each new picture (a new RTP time) began to arrive, ms.
QVector<qint64> pictureStarts(const QVector<Arrival> &all)
{
    QVector<qint64> starts;
    quint32 last = 0;
    for (const Arrival &a : all) {
        // Packets of one picture share an RTP time, so only a change from the packet before
        // counts: times 0, 0, 3600, 3600 arriving at 5, 6, 45, 46 give starts 5 and 45. The
        // isEmpty() test is for a first picture whose time is 0, which equals the initial `last`
        // and would otherwise be missed.
        if (a.time != last || starts.isEmpty())
            starts.append(a.at);
        last = a.time;
    }
    return starts;
}

} // namespace

// Each test starts its own CameraSim on the same Address, a local that goes out of scope before
// the next test begins. They rely on QtTest running the slots one after another.
class TestSimTiming : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void slowPictures();
    void picturesOnlyWhenTheSceneChanges();
    void stall_data();
    void stall();
    void sizeChange();
    void timeCode();
    void tcpOnly();
    void sessionLog();
};

void TestSimTiming::slowPictures()
{
    CameraSim sim(Address, {"--fps", "0.5", "--size", "320x180", "--picture-log"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RtspSession session;
    QString error;
    QVERIFY2(session.open(sim.rtspUrl(), QHostAddress(Address), 10000, &error), qPrintable(error));
    QVERIFY2(session.sdp().contains("a=framerate:0.5"), session.sdp().constData());
    const QVector<qint64> starts = pictureStarts(arrivals(session, 7000));
    qInfo("pictures began at %s ms", qPrintable([&] {
              QStringList s;
              for (qint64 t : starts)
                  s << QString::number(t);
              return s.join(' ');
          }()));
    // At 0.5 pictures a second, 7 s hold three or four starts. Five still fit if the gaps run
    // short, as four gaps of just over 1700 ms take about 6800 ms.
    QVERIFY2(starts.size() >= 3 && starts.size() <= 5, qPrintable(QString::number(starts.size())));
    for (int i = 1; i < starts.size(); ++i)
        QVERIFY2(qAbs(starts[i] - starts[i - 1] - 2000) < 300,
                 qPrintable(QString("pictures %1 ms apart").arg(starts[i] - starts[i - 1])));
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp picture \\d+$"), 1000).isEmpty());
}

void TestSimTiming::picturesOnlyWhenTheSceneChanges()
{
    CameraSim sim(Address, {"--changes-only", "1-2", "--size", "320x180"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RtspSession session;
    QString error;
    QVERIFY2(session.open(sim.rtspUrl(), QHostAddress(Address), 10000, &error), qPrintable(error));
    // Still: a picture every 1 to 2 s.
    QVector<qint64> starts = pictureStarts(arrivals(session, 6000));
    // Over 6 s, gaps of 2 s give at least three starts and gaps of 1 s about six; a seventh is
    // allowed for jitter.
    QVERIFY2(starts.size() >= 3 && starts.size() <= 7, qPrintable(QString::number(starts.size())));
    for (int i = 1; i < starts.size(); ++i) {
        const qint64 gap = starts[i] - starts[i - 1];
        QVERIFY2(gap > 800 && gap < 2300, qPrintable(QString("pictures %1 ms apart").arg(gap)));
    }
    // Zooming: every frame.
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    // The reply is not awaited, so the second measured below starts with the command, and the
    // camera's reaction time comes out of it.
    client.send(hexBytes("81 01 04 07 02 FF"));
    starts = pictureStarts(arrivals(session, 1000));
    client.send(hexBytes("81 01 04 07 00 FF"));
    // Standing still would give one or two pictures in this second, so 15 can only come from the
    // zoom.
    QVERIFY2(starts.size() >= 15,
             qPrintable(QString("%1 pictures in a second of zoom").arg(starts.size())));
}

void TestSimTiming::stall_data()
{
    // The column's name and type must match the QFETCH in stall(), which runs once for each row
    // with a fresh simulator.
    QTest::addColumn<bool>("burst");
    QTest::newRow("a stall") << false;
    QTest::newRow("a stall, then the pictures made meanwhile at once") << true;
}

void TestSimTiming::stall()
{
    QFETCH(bool, burst);
    QStringList options{
        "--stream-stall-after", "1", "--stream-stall-for", "2", "--size", "320x180"};
    if (burst)
        options << "--stall-burst";
    CameraSim sim(Address, options);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RtspSession session;
    QString error;
    QVERIFY2(session.open(sim.rtspUrl(), QHostAddress(Address), 10000, &error), qPrintable(error));
    // This line marks the start of the stall, and the counts below are timed from it.
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp stream stalled for 2 s"), 5000).isEmpty());
    // Nothing in the stall, RTCP included; the session answers.
    int rtp = 0, rtcp = 0;
    // The first 200 ms take up packets still on their way when the stall began. Together with the
    // next 1500 ms that makes 1700 of the stall's 2000 ms, leaving about 300 ms before pictures
    // may come again.
    session.countPackets(200, &rtp, &rtcp);
    session.countPackets(1500, &rtp, &rtcp);
    QCOMPARE(rtp, 0);
    QCOMPARE(rtcp, 0);
    QCOMPARE(session.command("OPTIONS", 2000, &error), 200);
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp stream goes on after its stall"), 3000)
                 .isEmpty());
    // After it: with the burst, the stall's pictures (RTP times two seconds old) within a few
    // hundred ms; without, pictures of now, at their rate.
    const QVector<Arrival> after = arrivals(session, 1000);
    QVERIFY(!after.isEmpty());
    const QVector<qint64> starts = pictureStarts(after);
    // RTP video time runs at 90 kHz, so 90 ticks are 1 ms. The subtraction is done in quint32
    // before widening, so it holds when the time wraps: from 4294967206 to 90 is 180 ticks, 2 ms.
    const qint64 span = qint64(after.last().time - after.first().time) / 90;
    qInfo("in the second after the stall: %lld pictures covering %lld ms of the camera's time",
          static_cast<long long>(starts.size()), span);
    // With the burst, the span covers the 2 s stall plus the second watched, about 3000 ms;
    // without it, only about 1000 ms. The limits of 1800 and 1200 keep the two cases apart.
    if (burst)
        QVERIFY2(span > 1800, qPrintable(QString::number(span)));
    else
        QVERIFY2(span < 1200, qPrintable(QString::number(span)));
}

void TestSimTiming::sizeChange()
{
    CameraSim sim(Address, {"--resize-after", "1", "--resize-to", "640x360", "--size", "320x180"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    StreamProbe probe;
    QString error;
    QVERIFY2(probe.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY(probe.waitForFrames(1, 10000));
    QCOMPARE(probe.latest().size(), QSize(320, 180));
    QVERIFY(
        !sim.waitForLine(QRegularExpression("^rtsp picture size now 640x360$"), 5000).isEmpty());
    // The log can run ahead of the pictures the probe has decoded, so the size is polled rather
    // than compared once.
    QTRY_COMPARE_WITH_TIMEOUT(probe.latest().size(), QSize(640, 360), 3000);
}

void TestSimTiming::timeCode()
{
    CameraSim sim(Address, {"--time-code"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    StreamProbe probe;
    QString error;
    QVERIFY2(probe.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY(probe.waitForFrames(5, 10000));
    const PictureCode::Stamp first = PictureCode::read(probe.latest());
    QVERIFY(probe.waitForFrames(10, 5000));
    const PictureCode::Stamp later = PictureCode::read(probe.latest());
    // Taken after the picture was read, so that the difference to its stamp is the picture's age.
    const int now = QTime::currentTime().msecsSinceStartOfDay();
    qInfo("pictures #%d and #%d, made %d ms ago", first.number, later.number, now - later.msOfDay);
    QVERIFY(first.valid && later.valid);
    // Ten more pictures were awaited, so the number must have grown by at least ten; pictures that
    // never reached the probe only make it grow more.
    QVERIFY2(later.number >= first.number + 10, qPrintable(QString::number(later.number)));
    QVERIFY2(now - later.msOfDay >= 0 && now - later.msOfDay < 1000,
             qPrintable(QString::number(now - later.msOfDay)));
}

void TestSimTiming::tcpOnly()
{
    CameraSim sim(Address, {"--tcp-only", "--size", "320x180"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RtspSession session;
    QString error;
    QVERIFY(!session.open(sim.rtspUrl(), QHostAddress(Address), 10000, &error));
    // 461 is RTSP's "Unsupported Transport": the refusal must be about the transport, not some
    // other failure to open.
    QVERIFY2(error.contains("461"), qPrintable(error));
    // The libavformat client falls back to TCP and decodes it.
    StreamProbe probe;
    QVERIFY2(probe.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY(probe.waitForFrames(3, 10000));
}

void TestSimTiming::sessionLog()
{
    CameraSim sim(Address, {"--size", "320x180"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RtspSession session;
    QString error;
    QVERIFY2(session.open(sim.rtspUrl(), QHostAddress(Address), 10000, &error), qPrintable(error));
    const QString opened =
        sim.waitForLine(QRegularExpression("^rtsp client 1 session \\S+$"), 3000);
    QVERIFY(!opened.isEmpty());
    // Fields count from 0: "rtsp client 1 session ab12" gives "ab12". The pattern's \S+ allows no
    // space in the id, so field 4 is all of it.
    const QString id = opened.section(' ', 4);
    session.close();
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp client 1 teardown$"), 3000).isEmpty());
    // The id is escaped because it may hold characters that mean something in a pattern. Matching
    // it together with "0 open" ties the removal to this very session and shows that none is left
    // over.
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp session " + QRegularExpression::escape(id) +
                                                " removed, 0 open$"),
                             3000)
                 .isEmpty());
}

QTEST_MAIN(TestSimTiming)
#include "tst_simtiming.moc"
