// camera-sim's RTSP stream: an H.264 SDP, pictures a real client decodes, one shared stream for
// several clients, and a picture that follows zoom, home and calibration.

#include "camerasim.h"
#include "streamprobe.h"
#include "viscaclient.h"

#include <QtTest>

namespace {
const QString Address = QStringLiteral("127.0.20.5");

// Mean absolute difference of two luma pictures inside a rectangle given in fractions of the
// picture (0..255), over 8x8 block means: what the picture shows, not the encoder's noise.
double difference(const QImage &a, const QImage &b, const QRectF &area)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    constexpr int Block = 8;
    const QRect r(int(area.x() * a.width()), int(area.y() * a.height()),
                  int(area.width() * a.width()), int(area.height() * a.height()));
    double sum = 0;
    int blocks = 0;
    for (int by = r.top(); by + Block <= r.bottom(); by += Block) {
        for (int bx = r.left(); bx + Block <= r.right(); bx += Block) {
            int da = 0, db = 0;
            for (int y = by; y < by + Block; ++y) {
                const uchar *pa = a.constScanLine(y), *pb = b.constScanLine(y);
                for (int x = bx; x < bx + Block; ++x) {
                    da += pa[x];
                    db += pb[x];
                }
            }
            sum += qAbs(da - db) / double(Block * Block);
            ++blocks;
        }
    }
    return blocks ? sum / blocks : -1;
}

// The chart, away from every overlay: left and right of the middle notices.
const QRectF ChartArea(0.02, 0.2, 0.18, 0.55);
// Where HOME and CALIBRATING show.
const QRectF HomeArea(0.42, 0.75, 0.16, 0.1);
const QRectF CalibratingArea(0.3, 0.7, 0.4, 0.15);
} // namespace

class TestSimStream : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void describeAnswersH264();
    void picturesFollowTheCamera();
    void clientsShareOneStream();
};

void TestSimStream::describeAnswersH264()
{
    CameraSim sim(Address);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QTcpSocket rtsp;
    rtsp.connectToHost(Address, 554);
    QVERIFY(rtsp.waitForConnected(3000));
    rtsp.write(
        "DESCRIBE rtsp://127.0.20.5/1 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (!answer.contains("a=control:stream=0") && timer.elapsed() < 10000 &&
           rtsp.state() == QAbstractSocket::ConnectedState) {
        rtsp.waitForReadyRead(100);
        answer += rtsp.readAll();
    }
    QVERIFY2(answer.startsWith("RTSP/1.0 200 OK\r\n"), answer.constData());
    QVERIFY2(answer.contains("Content-Type: application/sdp"), answer.constData());
    QVERIFY2(answer.contains("m=video 0 RTP/AVP 96"), answer.constData());
    QVERIFY2(answer.contains("a=rtpmap:96 H264/90000"), answer.constData());
    QVERIFY2(answer.contains("sprop-parameter-sets="), answer.constData());
    QVERIFY2(answer.contains("a=framerate:25"), answer.constData());
    // Other paths are not served.
    rtsp.write("DESCRIBE rtsp://127.0.20.5/2 RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    answer.clear();
    timer.restart();
    while (!answer.contains("\r\n\r\n") && timer.elapsed() < 5000 &&
           rtsp.state() == QAbstractSocket::ConnectedState) {
        rtsp.waitForReadyRead(100);
        answer += rtsp.readAll();
    }
    QVERIFY2(answer.startsWith("RTSP/1.0 404"), answer.constData());
}

void TestSimStream::picturesFollowTheCamera()
{
    CameraSim sim(Address, {"--calibration-time", "2"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    StreamProbe probe;
    QString error;
    QVERIFY2(probe.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QCOMPARE(probe.codecName(), QString("h264"));
    QVERIFY(probe.waitForFrames(5, 5000));
    const QImage still = probe.latest();
    QCOMPARE(still.size(), QSize(1280, 720));
    // The chart is not flat: a picture, not a blank.
    QVERIFY(difference(still, QImage(still.size(), QImage::Format_Grayscale8), ChartArea) > 20);

    // Standing still, the chart stays as it is (only the clock runs).
    QVERIFY(probe.waitForFrames(10, 3000));
    QVERIFY2(difference(still, probe.latest(), ChartArea) < 3,
             qPrintable(QString::number(difference(still, probe.latest(), ChartArea))));

    // Zooming changes the picture; stopping keeps it.
    ViscaClient client;
    QVERIFY(client.connectTo(Address));
    client.send(hexBytes("81 01 04 07 27 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    QTest::qWait(700);
    client.send(hexBytes("81 01 04 07 00 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    QVERIFY(probe.waitForFrames(10, 3000));
    const QImage zoomed = probe.latest();
    QVERIFY2(difference(still, zoomed, ChartArea) > 10,
             qPrintable(QString::number(difference(still, zoomed, ChartArea))));
    QVERIFY(probe.waitForFrames(10, 3000));
    QVERIFY2(difference(zoomed, probe.latest(), ChartArea) < 3,
             qPrintable(QString::number(difference(zoomed, probe.latest(), ChartArea))));

    // HOME shows briefly after home.
    client.send(hexBytes("81 01 06 04 FF"));
    QCOMPARE(client.replies(2).size(), 2);
    QVERIFY(probe.waitForFrames(3, 3000));
    QVERIFY2(difference(zoomed, probe.latest(), HomeArea) > 20,
             qPrintable(QString::number(difference(zoomed, probe.latest(), HomeArea))));
    QTest::qWait(2500);
    QVERIFY(probe.waitForFrames(3, 3000));
    QVERIFY2(difference(zoomed, probe.latest(), HomeArea) < 5,
             qPrintable(QString::number(difference(zoomed, probe.latest(), HomeArea))));

    // CALIBRATING shows while the calibration runs, and goes with its completion.
    client.send(hexBytes("81 0A 01 03 12 FF"));
    QCOMPARE(client.replies(1).size(), 1);
    // Within the calibration's 2 s: a loaded machine's encoder may still hand out a few
    // pictures made before it began.
    QVERIFY(probe.waitForFrames(3, 3000));
    QTRY_VERIFY_WITH_TIMEOUT(difference(zoomed, probe.latest(), CalibratingArea) > 20, 1500);
    QCOMPARE(client.replies(1, 5000).join().toHex(' '), hexBytes("90 51 FF").toHex(' '));
    QVERIFY(probe.waitForFrames(3, 3000));
    QTRY_VERIFY2_WITH_TIMEOUT(
        difference(zoomed, probe.latest(), CalibratingArea) < 5,
        qPrintable(QString::number(difference(zoomed, probe.latest(), CalibratingArea))), 3000);
}

void TestSimStream::clientsShareOneStream()
{
    CameraSim sim(Address, {"--size", "640x360"});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    StreamProbe first, second;
    QString error;
    QVERIFY2(first.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY(first.waitForFrames(3, 5000));
    QVERIFY2(second.open(sim.rtspUrl(), 10000, &error), qPrintable(error));
    QVERIFY(first.waitForFrames(25, 5000));
    QVERIFY(second.waitForFrames(25, 5000));
    QCOMPARE(second.latest().size(), QSize(640, 360));
    QVERIFY(!sim.waitForLine(QRegularExpression("^rtsp client 2 play$"), 3000).isEmpty());
    int started = 0;
    for (const QString &line : sim.lines())
        started += line.startsWith("rtsp stream started") ? 1 : 0;
    QCOMPARE(started, 1);
    // The first one leaving does not end the stream for the other.
    first.close();
    QVERIFY(second.waitForFrames(25, 5000));
}

QTEST_GUILESS_MAIN(TestSimStream)
#include "tst_simstream.moc"
