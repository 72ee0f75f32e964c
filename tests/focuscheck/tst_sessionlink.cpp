// The session's channel between the tool and Focus Check: its messages, a calibration's life
// as the camera link sees it (against a camera of the test's own on loopback), and the tool's
// announcer heard by Focus Check's listener, whichever of the two comes first.
#include "calibrationannouncer.h"
#include "calibrationtracker.h"
#include "linklistener.h"
#include "linkmessage.h"
#include "ptzsocket.h"
#include "sessionchannel.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace {

#if defined(Q_OS_WIN)
// Under Wine the test's own server takes connections on 127.0.0.1 alone.
const QString Camera = QStringLiteral("127.0.0.1");
#else
const QString Camera = QStringLiteral("127.0.170.1");
#endif

// The camera's end of the control link: takes one connection and answers as told.
class TestCamera
{
public:
    // The port is fixed because connectToCamera() is given an address and nothing else. A port
    // already in use makes this return false, so two of these cameras cannot listen at once.
    bool listen() { return server.listen(QHostAddress(Camera), 5678); }
    // Waits for the link and for the calibration frame on it, the event loop running.
    bool awaitCalibration()
    {
        // The accepted connection is kept for later calls. announcerHeard() waits for two
        // calibrations on one link, and the second wait must neither look for a new connection nor
        // connect readyRead again.
        if (!peer) {
            // Both ends of the link live in this thread, so the wait has to run the event loop; a
            // blocking wait would stop the other end as well.
            if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, 5000))
                return false;
            // The socket is a child of the server and is deleted with it, so nothing here deletes
            // it.
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { got += peer->readAll(); });
        }
        const QByteArray frame = QByteArray::fromHex("810A010312FF");
        // Read as it comes, also what came before any readyRead (as under Wine).
        if (!QTest::qWaitFor(
                [this, &frame] {
                    // readAll() empties the socket's buffer, so a byte is taken either here or in
                    // the readyRead handler and never added twice.
                    got += peer->readAll();
                    // The frame may come in pieces or behind other bytes, so it is looked for in
                    // everything gathered so far and not compared with a single read.
                    return got.contains(frame);
                },
                5000))
            return false;
        // Without this the next call would find the old frame and return before a new calibration
        // was sent.
        got.clear();
        return true;
    }
    // Takes hex text: "9041FF" goes out as the three bytes 90 41 FF. There is no peer before
    // awaitCalibration() has succeeded, so that call must come first.
    void reply(const QByteArray &hex)
    {
        peer->write(QByteArray::fromHex(hex));
        // Hands the bytes to the system now instead of at the next turn of the event loop.
        peer->flush();
    }
    QTcpServer server;
    // Null until awaitCalibration() has accepted the link; owned by the server.
    QTcpSocket *peer = nullptr;
    QByteArray got;
};

// Messages the listener passed on, in order.
struct Heard
{
    // The handler holds this object's address, so a Heard must stay where it was built and not be
    // copied.
    explicit Heard(LinkListener *listener)
    {
        QObject::connect(listener, &LinkListener::messageReceived,
                         [this](const LinkMessage &m) { messages << m; });
    }
    // Names instead of enum values let one comparison check number, order and kind of the
    // messages, and a failure can be read as it stands.
    QStringList kinds() const
    {
        QStringList list;
        for (const LinkMessage &m : messages)
            list << LinkMessage::kindName(m.kind);
        return list;
    }
    QVector<LinkMessage> messages;
};

} // namespace

// QtTest runs the slots in the order declared and feeds each test from the slot of the same name
// ending in _data. The tests that listen share one server name, so a listener has to be gone
// before the next test starts its own.
class TestSessionLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void message_data();
    void message();
    void notMessages_data();
    void notMessages();
    void calibration_data();
    void calibration();
    void announcerHeard();
    void listenerLater();
    void oneListenerASession();
    void strangerDropped();

private:
    // A member, so that the folder lasts through all the tests and is removed with the test
    // object.
    QTemporaryDir runtime;
};

void TestSessionLink::initTestCase()
{
    // The channel's socket in a folder of this test's own: no other run meets it.
    QVERIFY(runtime.isValid());
    // Must be set before the first use of serverName(), whose result depends on it; set later, a
    // listener could already have taken the name in the user's real session.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
#if defined(Q_OS_WIN)
    // A named pipe of the user and the session.
    QVERIFY(SessionChannel::serverName().startsWith("quillmera-focus-"));
#else
    // Proves that the name follows the variable set above, and so that the tests stay out of the
    // real runtime folder.
    QVERIFY(SessionChannel::serverName().startsWith(runtime.path() + "/quillmera-focus-"));
#endif
}

void TestSessionLink::message_data()
{
    // Kept as an int so that the table needs no metatype for the enum; message() casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("calibrating");
    QTest::addColumn<int>("windows");
    using K = LinkMessage::Kind;
    // The one row with the calibrating flag set and with more than one window.
    QTest::newRow("hello") << int(K::Hello) << "10.0.0.2" << QByteArray() << true << 2;
    QTest::newRow("windows") << int(K::Windows) << "" << QByteArray() << false << 1;
    // Colons in the address must survive the trip.
    QTest::newRow("connected, IPv6")
        << int(K::Connected) << "fe80::1" << QByteArray() << false << 0;
    // Quotes, a comma and spaces in the name check that it is escaped when written and restored
    // when read.
    QTest::newRow("disconnected") << int(K::Disconnected) << "cam \"north\", 2" << QByteArray()
                                  << false << 0;
    QTest::newRow("started") << int(K::CalibrationStarted) << "a" << QByteArray() << false << 0;
    QTest::newRow("completed") << int(K::CalibrationCompleted) << "a" << QByteArray() << false << 0;
    // The one row with reply bytes. 90 and FF are not valid UTF-8 text here, so the message has to
    // encode them in some way to give them back unchanged.
    QTest::newRow("refused") << int(K::CalibrationRefused) << "a" << QByteArray::fromHex("906141FF")
                             << false << 0;
    QTest::newRow("link lost") << int(K::LinkLost) << "k\u00e4mera" << QByteArray() << false << 0;
}

void TestSessionLink::message()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(QByteArray, reply);
    QFETCH(bool, calibrating);
    QFETCH(int, windows);
    LinkMessage m;
    m.kind = LinkMessage::Kind(kind);
    m.camera = camera;
    m.reply = reply;
    m.calibrating = calibrating;
    // The geometry differs from window to window, so swapped entries show: the first is MainWindow
    // at (0,-20), 300x200, the second ToolBox at (10,-20), 301x200. The negative y stands for a
    // window partly above the screen.
    for (int i = 0; i < windows; ++i)
        m.windows.append({i ? "ToolBox" : "MainWindow", QRect(10 * i, -20, 300 + i, 200)});
    const QByteArray line = m.toLine();
    QVERIFY(line.endsWith('\n'));
    // The line end separates messages, so one inside the text would cut this message in two.
    QCOMPARE(line.count('\n'), 1);
    const LinkMessage back = LinkMessage::fromLine(line);
    QCOMPARE(int(back.kind), kind);
    QCOMPARE(back.camera, camera);
    QCOMPARE(back.reply, reply);
    QCOMPARE(back.calibrating, calibrating);
    // Compared before the loop because a failed QCOMPARE leaves the test, which keeps at(i) within
    // range.
    QCOMPARE(back.windows.size(), windows);
    for (int i = 0; i < windows; ++i) {
        QCOMPARE(back.windows.at(i).role, m.windows.at(i).role);
        QCOMPARE(back.windows.at(i).frame, m.windows.at(i).frame);
    }
}

void TestSessionLink::notMessages_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("connected 10.0.0.2");
    QTest::newRow("an array") << QByteArray("[1,2]");
    // Sound JSON with an event no kind answers to.
    QTest::newRow("unknown event") << QByteArray("{\"event\":\"reboot\"}");
    // JSON and event are good here, so the length, a little over 20000 bytes, is the sole ground
    // for refusing it.
    QTest::newRow("too long") << ("{\"event\":\"connected\",\"camera\":\"" +
                                  QByteArray(20000, 'a') + "\"}");
}

void TestSessionLink::notMessages()
{
    QFETCH(QByteArray, line);
    // A bad line is reported by its kind alone, so the reader has to check for Unknown before
    // using any other field.
    QCOMPARE(int(LinkMessage::fromLine(line).kind), int(LinkMessage::Kind::Unknown));
}

void TestSessionLink::calibration_data()
{
    QTest::addColumn<QStringList>("replies"); // hex; "close" ends the link
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QByteArray>("reply");
    // In these replies the high digit of the second byte tells the stage: 4 acknowledges, 5
    // completes, 6 refuses. The first reply here therefore gives the start and the second the end.
    QTest::newRow("completed") << QStringList{"9041FF", "9051FF"} << true << "completed"
                               << QByteArray();
    // With no acknowledgement the calibration never counts as started, yet its end is still told,
    // with the reply that refused it.
    QTest::newRow("refused in place of the acknowledgement")
        << QStringList{"906141FF"} << false << "refused" << QByteArray::fromHex("906141FF");
    // Both replies carry 2 as the low digit of their second byte where the other rows have 1, so
    // the tracker may not rely on one fixed number.
    QTest::newRow("refused after the acknowledgement")
        << QStringList{"9042FF", "906241FF"} << true << "refused"
        << QByteArray::fromHex("906241FF");
    QTest::newRow("link lost while it runs")
        << QStringList{"9041FF", "close"} << true << "link lost" << QByteArray();
}

void TestSessionLink::calibration()
{
    QFETCH(QStringList, replies);
    QFETCH(bool, started);
    QFETCH(QString, outcome);
    QFETCH(QByteArray, reply);

    TestCamera camera;
    QVERIFY(camera.listen());
    PTZSocket link;
    // Nobody is there to answer a message box during a test run.
    link.setShowsFailureBox(false);
    CalibrationTracker tracker(&link);
    // The spies must exist before connectToCamera(), since the next check looks for the signal
    // without waiting.
    QSignalSpy connected(&tracker, &CalibrationTracker::cameraConnected);
    QSignalSpy disconnected(&tracker, &CalibrationTracker::cameraDisconnected);
    QSignalSpy starts(&tracker, &CalibrationTracker::started);
    QSignalSpy ends(&tracker, &CalibrationTracker::ended);
    link.connectToCamera(Camera);
    // No event loop runs in between, so this also holds connectToCamera() to having connected and
    // told so by the time it returns.
    QCOMPARE(connected.count(), 1);
    QCOMPARE(tracker.camera(), Camera);
    link.sendFocusCalibration();
    QVERIFY(camera.awaitCalibration());
    // The replies go out back to back, so two of them may reach the link in one read and must
    // still be told apart.
    for (const QString &r : replies) {
        // abort() throws away what is still unsent. The acknowledgement before it is not lost,
        // because reply() has flushed it.
        if (r == "close")
            camera.peer->abort();
        else
            camera.reply(r.toLatin1());
    }
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 5000);
    // Told once, and nothing more after it.
    QTest::qWait(100);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(starts.count(), started ? 1 : 0);
    QCOMPARE(
        CalibrationTracker::outcomeName(ends.first().at(0).value<CalibrationTracker::Outcome>()),
        outcome);
    QCOMPARE(ends.first().at(1).toByteArray(), reply);
    // Whatever the outcome, the tracker must be ready for another calibration.
    QVERIFY(!tracker.isCalibrating());
    // A refusal ends the calibration but not the link; only the lost link counts as a
    // disconnection.
    QCOMPARE(disconnected.count(), outcome == "link lost" ? 1 : 0);
    if (outcome == "link lost")
        QCOMPARE(disconnected.first().at(0).toString(), Camera);
}

void TestSessionLink::announcerHeard()
{
    LinkListener listener;
    QVERIFY2(listener.listen(SessionChannel::serverName()), qPrintable(listener.errorString()));
    Heard heard(&listener);
    QWidget toolWindow;
    toolWindow.setGeometry(40, 50, 300, 200);
    toolWindow.show();
    TestCamera camera;
    QVERIFY(camera.listen());
    QScopedPointer<PTZSocket> link(new PTZSocket);
    link->setShowsFailureBox(false);
    // Declared after the link it was given, so it is destroyed before the link should the test
    // leave early.
    QScopedPointer<CalibrationAnnouncer> announcer(new CalibrationAnnouncer(link.data()));
    QTRY_VERIFY_WITH_TIMEOUT(announcer->isHeard(), 5000);
    // Being heard and the arrival of the first message are separate steps, so each has its own
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(heard.kinds(), QStringList{"hello"}, 5000);
    const LinkMessage hello = heard.messages.first();
    // connectToCamera() has not been called yet, so there is no camera to name.
    QVERIFY(hello.camera.isEmpty());
    QVERIFY(!hello.windows.isEmpty());
    // The role of a plain widget is its class name.
    QCOMPARE(hello.windows.first().role, QStringLiteral("QWidget"));
    QCOMPARE(listener.toolCount(), 1);

    // Its windows are followed as they move.
    toolWindow.move(400, 300);
    // Showing and moving a window may cause several of these messages, so the check asks for one
    // and not for an exact list.
    QTRY_VERIFY_WITH_TIMEOUT(heard.kinds().contains("windows"), 5000);
    heard.messages.clear();

    link->connectToCamera(Camera);
    link->sendFocusCalibration();
    QVERIFY(camera.awaitCalibration());
    camera.reply("9041FF");
    camera.reply("9051FF");
    QTRY_COMPARE_WITH_TIMEOUT(
        heard.kinds(), (QStringList{"connected", "calibration started", "calibration completed"}),
        5000);
    for (const LinkMessage &m : heard.messages)
        QCOMPARE(m.camera, Camera);

    // The tool ends in the middle of a calibration: Focus Check hears it as a link lost.
    heard.messages.clear();
    // A second calibration on the same link; the camera answers it on the connection it already
    // holds.
    link->sendFocusCalibration();
    QVERIFY(camera.awaitCalibration());
    camera.reply("9041FF");
    QTRY_COMPARE_WITH_TIMEOUT(heard.kinds(), QStringList{"calibration started"}, 5000);
    heard.messages.clear();
    // Only the announcer goes, while the link and the camera's end stay open, so the messages that
    // follow come from the loss of the tool and not of the camera.
    announcer.reset();
    // The running calibration is ended first and the camera let go afterwards; the order is part
    // of the check.
    QTRY_COMPARE_WITH_TIMEOUT(heard.kinds(), (QStringList{"link lost", "disconnected"}), 5000);
    QCOMPARE(listener.toolCount(), 0);
}

void TestSessionLink::listenerLater()
{
    // The tool first, already driving a camera; Focus Check opens afterwards.
    TestCamera camera;
    QVERIFY(camera.listen());
    PTZSocket link;
    link.setShowsFailureBox(false);
    CalibrationAnnouncer announcer(&link);
    link.connectToCamera(Camera);
    // Two retry periods, so that the announcer has tried and found nobody before the listener
    // opens.
    QTest::qWait(2 * CalibrationAnnouncer::RetryMs);
    QVERIFY(!announcer.isHeard());

    LinkListener listener;
    Heard heard(&listener);
    QVERIFY2(listener.listen(SessionChannel::serverName()), qPrintable(listener.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(heard.kinds(), QStringList{"hello"}, 10000);
    // The "connected" message went unheard, so the hello itself has to carry the camera in use.
    QCOMPARE(heard.messages.first().camera, Camera);
    QVERIFY(!heard.messages.first().calibrating);

    // The link going down is told too.
    link.disconnectFromCamera();
    // The list was not cleared, so this also shows that no second hello came in between.
    QTRY_COMPARE_WITH_TIMEOUT(heard.kinds(), (QStringList{"hello", "disconnected"}), 5000);
}

void TestSessionLink::oneListenerASession()
{
    LinkListener first;
    QVERIFY(first.listen(SessionChannel::serverName()));
    LinkListener second;
    QVERIFY(!second.listen(SessionChannel::serverName()));
    QVERIFY2(second.errorString().contains("another Quillmera Focus Check"),
             qPrintable(second.errorString()));
    // The refused attempt must leave the first listener at work.
    QVERIFY(first.isListening());
}

void TestSessionLink::strangerDropped()
{
    LinkListener listener;
    QVERIFY(listener.listen(SessionChannel::serverName()));
    Heard heard(&listener);
    QLocalSocket stranger;
    stranger.connectToServer(SessionChannel::serverName());
    // Connected first, so that the unconnected state awaited below can only mean that the listener
    // hung up.
    QVERIFY(stranger.waitForConnected(5000));
    // Endless bytes without a line end: no tool of this channel.
    stranger.write(QByteArray(LinkMessage::MaxLineLength + 4096, 'x'));
    // The line has passed the limit without an end, so the listener drops the connection instead
    // of gathering bytes for ever.
    QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QLocalSocket::UnconnectedState, 5000);
    QVERIFY2(heard.messages.isEmpty(), qPrintable(heard.kinds().join(", ")));
    QCOMPARE(listener.toolCount(), 0);
}

// The tests show a QWidget, which needs the full application object that this macro creates.
QTEST_MAIN(TestSessionLink)
#include "tst_sessionlink.moc"
