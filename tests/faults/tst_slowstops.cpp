// The preview and the controls while every stop of a player is 3 s slower than libvlc's own
// (slowstop.c, linked ahead of libvlc: libvlc's video output goes on drawing meanwhile), through
// the whole program with the real libvlc, the project's RTSP input and camera-sim, in the order
// of events that hits the window: Disconnect, a link dropped, Connect again, a reconnection the
// camera drops, refusals, Quit.
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "operatordesk.h"
#include "pixels.h"
#include "playerstop.h"
#include "ptzsocket.h"
#include "toolbox.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <cstdio>

extern "C" void quillmera_set_slow_stop(int milliseconds);

namespace {

const QString Camera = QStringLiteral("127.0.53.10");
const QString DroppingCamera = QStringLiteral("127.0.53.11");
const QString RefusingCamera = QStringLiteral("127.0.53.12");
const QString ReconnectedCamera = QStringLiteral("127.0.53.13");
const QString QuitCamera = QStringLiteral("127.0.53.14");
const QString RefusedAddress = QStringLiteral("127.0.53.19");

const int SlowStopMs = 3000;
// From the act that stops the stream to a black frame, whatever the stop takes.
const int BlackWithinMs = 700;
// The program ends once the stop running at its end has ended (its windows gone at once).
const int ExitBoundMs = SlowStopMs + 2000;

QFrame *frame()
{
    return OperatorDesk::previewFrame();
}

// RTSP sessions the camera has open: clients connected and not closed again.
int openSessions(CameraSim &camera)
{
    const QStringList lines = camera.lines();
    return lines.filter(QRegularExpression("^rtsp client \\d+ connected")).size() -
           lines.filter(QRegularExpression("^rtsp client \\d+ closed")).size();
}

int sessionsStarted(CameraSim &camera)
{
    return camera.lines().filter(QRegularExpression("^rtsp client \\d+ connected")).size();
}

// Empty when the frame stays black until `untilMs` on `clock`; otherwise when it was not.
QString blackUntil(const QElapsedTimer &clock, qint64 untilMs)
{
    while (clock.elapsed() < untilMs) {
        if (!Pixels::isBlack(Pixels::grab(frame())))
            return QStringLiteral("a picture in the frame %1 ms after the stream was stopped")
                .arg(clock.elapsed());
        QTest::qWait(50);
    }
    return QString();
}

// The program's message boxes as the operator meets them: each is read for `readMs`, then
// dismissed; how many were ever open at once is kept.
class BoxWatch : public QObject
{
public:
    explicit BoxWatch(int readMs)
        : m_readMs(readMs)
    {
        connect(&m_tick, &QTimer::timeout, this, &BoxWatch::look);
        m_tick.start(20);
    }
    QStringList texts;
    int mostAtOnce = 0;

private:
    void look()
    {
        int open = 0;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            ++open;
            if (!m_seen.contains(box)) {
                m_seen.append(box);
                texts << box->text();
                // Below the preview, whose pixels are looked at meanwhile.
                box->move(0, 420);
                QPointer<QMessageBox> later(box);
                QTimer::singleShot(m_readMs, this, [later] {
                    if (later)
                        later->accept();
                });
            }
        }
        mostAtOnce = qMax(mostAtOnce, open);
    }

    int m_readMs;
    QTimer m_tick;
    QList<QPointer<QMessageBox>> m_seen;
};

} // namespace

class TestSlowStops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pictureGoesAtOnce_data();
    void pictureGoesAtOnce();
    void connectWhileStopping();
    void reconnectionDropped();
    void refusalsWhileStopping();
    void quitWhileStopping_data();
    void quitWhileStopping();

private:
    CameraSim camera{Camera};
};

void TestSlowStops::initTestCase()
{
    quillmera_set_slow_stop(0);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    OperatorDesk::arrange();
    const QString failure = OperatorDesk::warmUp(camera, RefusedAddress);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    quillmera_set_slow_stop(SlowStopMs);
}

void TestSlowStops::cleanup()
{
    CaliApp::instance()->ptzSocket()->disconnectFromCamera();
    QVERIFY2(QTest::qWaitFor([] { return PlayerStop::pending() == 0; }, 3 * SlowStopMs),
             "a stop hangs");
}

void TestSlowStops::pictureGoesAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Disconnect") << "disconnect";
    QTest::newRow("the camera drops the link") << "drop";
    QTest::newRow("Connect again") << "reconnect";
}

void TestSlowStops::pictureGoesAtOnce()
{
    QFETCH(QString, how);
    // A camera that closes its control link a few seconds in.
    CameraSim dropping(DroppingCamera, {"--close-after", "4"});
    CameraSim &cam = how == "drop" ? dropping : camera;
    if (how == "drop")
        QVERIFY2(dropping.start(), qPrintable(dropping.errorText()));
    MessageBoxCatcher boxes;

    OperatorDesk::enterAddress(cam.address());
    OperatorDesk::click("connectBtn");
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    QVERIFY2(Pixels::waitForPicture(frame(), 20000), "the camera's picture reaches the frame");

    QElapsedTimer sinceStop;
    if (how == "drop") {
        QVERIFY(!cam.waitForLine(QRegularExpression("^close \\d+ after"), 10000).isEmpty());
        sinceStop.start();
        QTRY_COMPARE_WITH_TIMEOUT(OperatorDesk::cameraControls(), 0, 1000);
    } else {
        sinceStop.start();
        const qint64 ms = OperatorDesk::click(how == "disconnect" ? "disconnectBtn" : "connectBtn");
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("the click took %1 ms").arg(ms)));
        QCOMPARE(OperatorDesk::cameraControls(), how == "disconnect" ? 0 : 1);
    }
    QVERIFY2(Pixels::waitForBlack(frame(), BlackWithinMs),
             qPrintable(QStringLiteral("the last picture was still in the frame %1 ms after %2")
                            .arg(sinceStop.elapsed())
                            .arg(how)));
    qInfo("frame black %lld ms after %s", sinceStop.elapsed(), qPrintable(how));
    // libvlc's stop returns 3 s later; the frame stays black until then, and after it.
    const QString shown = blackUntil(sinceStop, SlowStopMs - 200);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    QVERIFY(QTest::qWaitFor([] { return PlayerStop::pending() == 0; }, 3 * SlowStopMs));
    if (how == "reconnect") {
        // The link is up: its stream follows the stop.
        QVERIFY2(Pixels::waitForPicture(frame(), 20000), "the new stream's picture");
        QTRY_COMPARE_WITH_TIMEOUT(openSessions(cam), 1, 3000);
    } else {
        const QString later = blackUntil(sinceStop, sinceStop.elapsed() + 1000);
        QVERIFY2(later.isEmpty(), qPrintable(later));
        QTRY_COMPARE_WITH_TIMEOUT(openSessions(cam), 0, 3000);
        QCOMPARE(OperatorDesk::cameraControls(), 0);
    }
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
}

void TestSlowStops::connectWhileStopping()
{
    MessageBoxCatcher boxes;
    OperatorDesk::enterAddress(Camera);
    OperatorDesk::click("connectBtn");
    QVERIFY2(Pixels::waitForPicture(frame(), 20000), "the camera's picture reaches the frame");
    QElapsedTimer sinceStop;
    sinceStop.start();
    const qint64 disconnectMs = OperatorDesk::click("disconnectBtn");
    QVERIFY2(disconnectMs < 1000,
             qPrintable(QStringLiteral("Disconnect took %1 ms").arg(disconnectMs)));
    QTest::qWait(300);

    // Connect while the old player still stops: the link and the controls come at once, the
    // picture once the stop has ended.
    const qint64 ms = OperatorDesk::click("connectBtn");
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("Connect took %1 ms").arg(ms)));
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    const QString shown = blackUntil(sinceStop, SlowStopMs - 200);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    QVERIFY2(Pixels::waitForPicture(frame(), 20000), "the new stream's picture");
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(camera), 1, 3000);
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));

    sinceStop.restart();
    OperatorDesk::click("disconnectBtn");
    QVERIFY(Pixels::waitForBlack(frame(), BlackWithinMs));
}

void TestSlowStops::reconnectionDropped()
{
    // The camera's stream on its own address, its control port answered here: the first
    // connection stays up, a later one is dropped 0.3 s after it was accepted.
    CameraSim streams(ReconnectedCamera, {"--control-port", "5679"});
    QVERIFY2(streams.start(), qPrintable(streams.errorText()));
    QTcpServer control;
    QVERIFY(control.listen(QHostAddress(ReconnectedCamera), 5678));
    int accepted = 0;
    QElapsedTimer sinceDrop;
    connect(&control, &QTcpServer::newConnection, &control, [&] {
        QTcpSocket *peer = control.nextPendingConnection();
        if (++accepted > 1)
            QTimer::singleShot(300, peer, [peer, &sinceDrop] {
                sinceDrop.start();
                peer->close();
            });
    });
    MessageBoxCatcher boxes;

    OperatorDesk::enterAddress(ReconnectedCamera);
    OperatorDesk::click("connectBtn");
    QVERIFY2(Pixels::waitForPicture(frame(), 20000), "the camera's picture reaches the frame");
    QCOMPARE(sessionsStarted(streams), 1);

    QElapsedTimer sinceStop;
    sinceStop.start();
    const qint64 ms = OperatorDesk::click("connectBtn");
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("Connect took %1 ms").arg(ms)));
    QVERIFY(QTest::qWaitFor([&] { return sinceDrop.isValid(); }, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(OperatorDesk::cameraControls(), 0, 1000);
    QVERIFY(!OperatorDesk::control("calibrateBtn")->isEnabled());

    // No stream is started for the link that is gone: the frame stays black after the old
    // stop has ended, and the camera has no session left.
    QVERIFY(QTest::qWaitFor([] { return PlayerStop::pending() == 0; }, 3 * SlowStopMs));
    const QString shown = blackUntil(sinceStop, sinceStop.elapsed() + 3000);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    QCOMPARE(sessionsStarted(streams), 1);
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(streams), 0, 3000);
    QCOMPARE(OperatorDesk::cameraControls(), 0);
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
}

void TestSlowStops::refusalsWhileStopping()
{
    CameraSim refusing(RefusingCamera, {"--not-executable"});
    QVERIFY2(refusing.start(), qPrintable(refusing.errorText()));
    OperatorDesk::enterAddress(RefusingCamera);
    OperatorDesk::click("connectBtn");
    QVERIFY2(Pixels::waitForPicture(frame(), 20000), "the camera's picture reaches the frame");

    // The operator reads each box for 4 s: longer than the stop.
    BoxWatch boxes(4000);
    QElapsedTimer sinceStop;
    sinceStop.start();
    OperatorDesk::click("connectBtn");
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    // Calibrate twice: two refusals arrive while the old player stops.
    OperatorDesk::click("calibrateBtn");
    QTest::qWait(100);
    OperatorDesk::click("calibrateBtn");
    QVERIFY(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 3000));
    QVERIFY2(boxes.texts.first().startsWith("The camera did not run the focus calibration"),
             qPrintable(boxes.texts.first()));
    QVERIFY2(sinceStop.elapsed() < SlowStopMs, "the refusal came after the stop");

    // With the box open, the dead stream's picture is not on screen, and once the stop has
    // ended the new stream's picture comes though the box is still open.
    const QString shown = blackUntil(sinceStop, SlowStopMs - 200);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    QVERIFY2(Pixels::waitForPicture(frame(), 20000), "the new stream's picture");
    QVERIFY2(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 10000),
             qPrintable(boxes.texts.join('|')));
    QTest::qWait(500);
    // The same refusal twice is one box; never two at once.
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.mostAtOnce, 1);
}

void TestSlowStops::quitWhileStopping_data()
{
    QTest::addColumn<QString>("when");
    // The stop of a Disconnect still runs when the operator closes the main window; or the
    // program ends while it plays, and its stop begins with the end.
    QTest::newRow("after Disconnect") << "disconnect";
    QTest::newRow("while playing") << "playing";
}

void TestSlowStops::quitWhileStopping()
{
    QFETCH(QString, when);
    CameraSim quitting(QuitCamera);
    QVERIFY2(quitting.start(), qPrintable(quitting.errorText()));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer sinceStart;
    sinceStart.start();
    child.start(QCoreApplication::applicationFilePath(), {"--quit", when, QuitCamera});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForFinished(40000), "the program does not end");
    const qint64 totalMs = sinceStart.elapsed();
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    qInfo("%s", qPrintable(lines.join(" | ")));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(lines.contains("windows hidden at once"), qPrintable(lines.join('|')));
    const QStringList closed = lines.filter(QRegularExpression("^closed at \\d+ ms$"));
    QCOMPARE(closed.size(), 1);
    const qint64 closedAt = closed.first().section(' ', 2, 2).toLongLong();
    qInfo("the program ended about %lld ms after its window was closed", totalMs - closedAt);
    // The child's clock starts a little after this one.
    QVERIFY2(totalMs - closedAt < ExitBoundMs,
             qPrintable(QStringLiteral("the program ended %1 ms after its window was closed")
                            .arg(totalMs - closedAt)));
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(quitting), 0, 3000);
}

namespace {

// The child of quitWhileStopping: the program with slow stops, connected to the camera, ended
// by closing its main window. Prints what the parent checks.
int quitScenario(const QString &when, const QString &address, int argc, char **argv)
{
    quillmera_set_slow_stop(SlowStopMs);
    QElapsedTimer clock;
    clock.start();
    AssetBundle assets;
    CaliApp app(argc, argv);
    OperatorDesk::arrange();
    OperatorDesk::enterAddress(address);
    OperatorDesk::click("connectBtn");
    if (!Pixels::waitForPicture(frame(), 20000)) {
        std::printf("no picture\n");
        return 2;
    }
    if (when == "disconnect") {
        OperatorDesk::click("disconnectBtn");
        QTest::qWait(200);
    }
    QTimer::singleShot(0, [&clock] {
        std::printf("closed at %lld ms\n", clock.elapsed());
        OperatorDesk::mainWindow()->close();
        if (!OperatorDesk::mainWindow()->isVisible() && !OperatorDesk::toolBox()->isVisible())
            std::printf("windows hidden at once\n");
        std::fflush(stdout);
    });
    const int status = app.exec();
    std::printf("event loop ended at %lld ms, status %d\n", clock.elapsed(), status);
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--quit") == 0) {
        int appArgc = 1;
        return quitScenario(QString::fromLatin1(argv[2]), QString::fromLatin1(argv[3]), appArgc,
                            argv);
    }
    AssetBundle assets;
    CaliApp app(argc, argv);
    TestSlowStops test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_slowstops.moc"
