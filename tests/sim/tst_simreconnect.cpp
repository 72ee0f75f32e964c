// A viewer that stops and at once starts again, over and over, as an operator who disconnects
// and reconnects does: every new session must be answered and get a picture, over UDP as over
// TCP, however soon it follows the last one.

#include "camerasim.h"
#include "rtspsession.h"
#include "streamprobe.h"

#include <QtTest>

namespace {
const QString Address = QStringLiteral("127.0.20.50");
// The viewer's end of the UDP sessions: RTP is sent back to the address the RTSP connection
// comes from.
const QHostAddress ViewerAddress(QStringLiteral("127.0.20.51"));
constexpr int Sessions = 20;
// Bounds on waits: a session that gets no answer or picture in this time counts as failed.
constexpr int OpenMs = 3000, PictureMs = 3000;
} // namespace

class TestSimReconnect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sessionsInARow_data();
    void sessionsInARow();
};

void TestSimReconnect::sessionsInARow_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("udp, at once") << true << 0;
    QTest::newRow("udp, after 0.4 s") << true << 400;
    QTest::newRow("tcp, at once") << false << 0;
}

void TestSimReconnect::sessionsInARow()
{
    QFETCH(bool, udp);
    QFETCH(int, pauseMs);
    CameraSim sim(Address);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QStringList failures;
    // A few failures tell enough; each costs up to the bounds.
    for (int i = 1; i <= Sessions && failures.size() < 3; ++i) {
        if (i > 1 && pauseMs > 0)
            QTest::qWait(pauseMs);
        QString error;
        if (udp) {
            RtspSession session;
            if (!session.open(sim.rtspUrl(), ViewerAddress, OpenMs, &error) ||
                !session.waitForKeyFrame(PictureMs, &error))
                failures << QStringLiteral("session %1: %2").arg(i).arg(error);
        } else {
            StreamProbe probe;
            if (!probe.open(sim.rtspUrl(), OpenMs, &error))
                failures << QStringLiteral("session %1: %2").arg(i).arg(error);
            else if (!probe.waitForFrames(1, PictureMs))
                failures << QStringLiteral("session %1: no picture in %2 ms").arg(i).arg(PictureMs);
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestSimReconnect)
#include "tst_simreconnect.moc"
