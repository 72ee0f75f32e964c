// Focus Check's frame source with the real libvlc and the project's RTSP input against
// camera-sim: the picture's size as the stream's own parameter sets give it whatever its SDP
// states, only new pictures of a slow stream, and a camera that stops sending.
#include "camerasim.h"
#include "framemailbox.h"
#include "framesource.h"
#include "playerstop.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString Address = QStringLiteral("127.0.71.1");

// camera-sim with its options, played by a frame source into a mailbox up to the first picture.
struct Stream
{
    explicit Stream(const QStringList &options)
        : sim(Address, options)
    {
        source.addMailbox(&mailbox);
    }

    // Empty once the first picture is in `first`, otherwise what went wrong.
    QString start()
    {
        if (!sim.start())
            return sim.errorText();
        if (!source.play(sim.rtspUrl()))
            return QStringLiteral("libvlc refused to play ") + sim.rtspUrl();
        if (!QTest::qWaitFor([this] { return mailbox.take(&first); }, 20000))
            return QStringLiteral("no picture in 20 s");
        return QString();
    }

    CameraSim sim;
    FrameMailbox mailbox;
    FrameSource source;
    FrameMailbox::Frame first;
};

} // namespace

class TestFrameStream : public QObject
{
    Q_OBJECT

private slots:
    void pictureSize_data();
    void pictureSize();
    void slowStream();
    void cameraStopsSending();
};

void TestFrameStream::pictureSize_data()
{
    QTest::addColumn<QStringList>("camera");
    QTest::addColumn<QSize>("size");

    QTest::newRow("parameter sets in the SDP") << QStringList() << QSize(1280, 720);
    // The decoder's buffer is 1280 x 738: its padding must not be read as picture.
    QTest::newRow("parameter sets in the stream only")
        << QStringList{"--no-sprop"} << QSize(1280, 720);
    QTest::newRow("an SDP stating 64 x 48")
        << QStringList{"--sdp-size", "64x48"} << QSize(1280, 720);
    // Coded as 1088 lines, shown as 1080.
    QTest::newRow("1080 lines") << QStringList{"--size", "1920x1080", "--fps", "10"}
                                << QSize(1920, 1080);
}

void TestFrameStream::pictureSize()
{
    QFETCH(QStringList, camera);
    QFETCH(QSize, size);

    Stream stream(camera);
    const QString failure = stream.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(stream.first.picture.size(), size);

    // libvlc's stop, off the GUI thread: how long it takes.
    QElapsedTimer stop;
    stop.start();
    stream.source.stop();
    QVERIFY(QTest::qWaitFor([] { return PlayerStop::pending() == 0; }, 10000));
    qInfo("the stop took %lld ms", stop.elapsed());
}

void TestFrameStream::slowStream()
{
    // One picture a second, which libvlc's video output shows again about every 80 ms while
    // it waits for the next.
    Stream stream({"--fps", "1"});
    const QString failure = stream.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const quint64 first = stream.first.number;
    QElapsedTimer measured;
    measured.start();
    QTest::qWait(6000);
    quint64 last = first;
    FrameMailbox::Frame frame;
    if (stream.mailbox.take(&frame))
        last = frame.number;
    const qint64 seconds = (measured.elapsed() + 999) / 1000;
    qInfo("%llu new pictures in %lld ms of a stream of one a second", last - first,
          measured.elapsed());
    // At most the pictures the camera sent meanwhile (and one it had on the way).
    QVERIFY2(last - first <= quint64(seconds) + 1,
             qPrintable(QString("%1 pictures counted in %2 s of a 1 fps stream")
                            .arg(last - first)
                            .arg(seconds)));
}

void TestFrameStream::cameraStopsSending()
{
    Stream stream({"--stream-hang-after", "3"});
    QSignalSpy ended(&stream.source, &FrameSource::streamEnded);
    const QString failure = stream.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!stream.sim.waitForLine(QRegularExpression("^rtsp stream hung"), 10000).isEmpty());
    QElapsedTimer sinceHang;
    sinceHang.start();

    // No new picture comes, and the stream counts as ended: nothing is measured any more.
    quint64 lastNumber = stream.first.number;
    qint64 lastNewMs = 0;
    FrameMailbox::Frame frame;
    while (ended.isEmpty() && sinceHang.elapsed() < FrameSource::SilenceLimitMs + 3000) {
        if (stream.mailbox.take(&frame) && frame.number != lastNumber) {
            lastNumber = frame.number;
            lastNewMs = sinceHang.elapsed();
        }
        QTest::qWait(20);
    }
    qInfo("ended %lld ms after the camera stopped sending; last picture at %lld ms",
          sinceHang.elapsed(), lastNewMs);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!stream.source.isPlaying());
    // Pictures on their way when the camera stopped, at most.
    QVERIFY2(lastNewMs < 1000, qPrintable(QString("a new picture %1 ms after the camera stopped "
                                                  "sending")
                                              .arg(lastNewMs)));
}

QTEST_MAIN(TestFrameStream)

#include "tst_framestream.moc"
