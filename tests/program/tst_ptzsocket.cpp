// The camera link against real sockets on loopback: what it signals, what it reports and what
// it puts on the wire.
#include "appwidgets.h"
#include "messageboxcatcher.h"
#include "ptzsocket.h"
#include "viscareplyparser.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// connectToCamera takes only an address, so the listeners must sit on the very port the link
// dials. To share that port, each test that needs a camera listens on its own 127.0.30.x address.
const quint16 ControlPort = 5678;

// Records the link's two signals in the order they come.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    // Must be constructed before the first connectToCamera, because the connected signal is
    // emitted inside that call and a later log would miss it.
    explicit SignalLog(PTZSocket *link)
    {
        // With this as context object the connection ends when the log is destroyed. In the tests
        // the log is declared after the link and so goes first, which keeps signals from the
        // link's destructor from reaching a dead list.
        connect(link, &PTZSocket::PTZSocketConnected, this, [this] { events << "connected"; });
        connect(link, &PTZSocket::PTZSockedDisconnected, this,
                [this] { events << "disconnected"; });
    }
    QStringList events;
};

// Records what the link says of the calibration, in the order it comes.
class CalibrationLog : public QObject
{
    Q_OBJECT
public:
    // Puts the calibration's signals and the link's disconnect into one list, so a single
    // comparison checks both what came and in which order.
    explicit CalibrationLog(PTZSocket *link)
    {
        connect(link, &PTZSocket::calibrationStarted, this, [this] { events << "started"; });
        connect(link, &PTZSocket::calibrationEnded, this, [this] { events << "ended"; });
        connect(link, &PTZSocket::calibrationRefused, this, [this](const QByteArray &reply) {
            // The refusing packet is kept as spaced upper-case hex, so the bytes 90 61 41 FF
            // become "refused 90 61 41 FF", the same form the test rows use.
            events << "refused " + reply.toHex(' ').toUpper();
        });
        // Logged beside the calibration events so that a test can require "ended" to come before
        // "down".
        connect(link, &PTZSocket::PTZSockedDisconnected, this, [this] { events << "down"; });
    }
    QStringList events;
};

// A camera's control port: accepts and keeps the connections it gets.
class Camera
{
public:
    explicit Camera(const QString &address)
    {
        // A constructor cannot report failure to Qt Test, so the result is kept and each test
        // verifies it before connecting.
        listening = server.listen(QHostAddress(address), ControlPort);
    }
    // Returns the connection with the given position in order of arrival: 0 is the first, 1 the
    // one after a reconnect. It waits at most 100 rounds of 50 ms, about 5 seconds, and gives null
    // if the connection has not come by then, so callers verify the result.
    QTcpSocket *waitForPeer(int index = 0)
    {
        for (int i = 0; i < 100 && peers.size() <= index; ++i) {
            server.waitForNewConnection(50);
            // One wait can bring in more than one connection, so the queue is emptied each time
            // and arrival order is kept.
            while (QTcpSocket *peer = server.nextPendingConnection())
                peers << peer;
        }
        // value() yields null for an index past the end, where operator[] would assert.
        return peers.value(index);
    }
    QTcpServer server;
    // The sockets are children of the server and are deleted with it, so these plain pointers need
    // no cleanup and must not outlive the Camera.
    QList<QTcpSocket *> peers;
    bool listening = false;
};

} // namespace

// Qt Test runs each slot once for every row its _data function adds. Each run builds its own link,
// and its own camera where one is needed, so no connection state passes from one row to the next.
class TestPTZSocket : public QObject
{
    Q_OBJECT

private slots:
    void initialAddress();
    void signalOrder_data();
    void signalOrder();
    void destructorSignals_data();
    void destructorSignals();
    void connectFailure_data();
    void connectFailure();
    void frames_data();
    void frames();
    void repliesAreDrained();
    void calibrationReplies_data();
    void calibrationReplies();
    void calibrationEndsWithLink();
    void replyPackets_data();
    void replyPackets();
};

void TestPTZSocket::initialAddress()
{
    PTZSocket link;
    QCOMPARE(link.cameraIp(), QStringLiteral("0.0.0.0"));
}

void TestPTZSocket::signalOrder_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("connect") << "connect" << QStringList{"connected"};
    // Connecting again must first drop the old link, hence a disconnected between the two
    // connected entries.
    QTest::newRow("reconnect while connected")
        << "reconnect" << QStringList{"connected", "disconnected", "connected"};
    QTest::newRow("disconnect") << "disconnect" << QStringList{"connected", "disconnected"};
    // The second call finds no link to end and must add no further entry.
    QTest::newRow("disconnect twice")
        << "disconnect twice" << QStringList{"connected", "disconnected"};
    QTest::newRow("disconnect while not connected") << "disconnect only" << QStringList{};
    QTest::newRow("peer closes") << "peer close" << QStringList{"connected", "disconnected"};
}

// Runs one action and compares the whole event list, so a missing, repeated or misplaced signal
// fails alike. The camera, where it is used, must have accepted the connection before the action
// goes on.
void TestPTZSocket::signalOrder()
{
    QFETCH(QString, action);
    QFETCH(QStringList, expected);

    Camera camera("127.0.30.1");
    QVERIFY(camera.listening);
    MessageBoxCatcher boxes;
    PTZSocket link;
    SignalLog log(&link);

    if (action == "disconnect only") {
        link.disconnectFromCamera();
    } else {
        link.connectToCamera("127.0.30.1");
        // Delivered synchronously: connected before connectToCamera returns.
        QCOMPARE(log.events, QStringList{"connected"});
        // The system completes the handshake for a listening port before the server accepts, so
        // the link can be connected while the camera has no socket yet. The peer close branch
        // needs that socket.
        QVERIFY(camera.waitForPeer());
        if (action == "reconnect") {
            link.connectToCamera("127.0.30.1");
            QVERIFY(camera.waitForPeer(1));
        } else if (action == "disconnect") {
            link.disconnectFromCamera();
            // Nothing was pending, so the signal came inside the call.
            QCOMPARE(log.events, expected);
        } else if (action == "disconnect twice") {
            link.disconnectFromCamera();
            link.disconnectFromCamera();
        } else if (action == "peer close") {
            // The link learns of the close only through the event loop, so the next line polls for
            // the number of events. Their content is compared at the end.
            camera.peers.first()->close();
            QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), expected.size(), 3000);
        }
    }
    // Gives queued signals a chance to arrive, so that a surplus one shows up in the final
    // comparison.
    QCoreApplication::processEvents();
    QCOMPARE(log.events, expected);
    QCOMPARE(boxes.count(), 0);
}

void TestPTZSocket::destructorSignals_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("disconnects");
    QTest::newRow("connected") << true << 1;
    QTest::newRow("not connected") << false << 0;
}

// The link is on the heap so that it can be deleted while the spies are still alive to count what
// its destructor emits: one disconnect for a live link, none for a link that never connected.
void TestPTZSocket::destructorSignals()
{
    QFETCH(bool, connected);
    QFETCH(int, disconnects);

    Camera camera("127.0.30.2");
    QVERIFY(camera.listening);
    auto *link = new PTZSocket;
    QSignalSpy down(link, SIGNAL(PTZSockedDisconnected()));
    QSignalSpy up(link, SIGNAL(PTZSocketConnected()));
    if (connected) {
        link->connectToCamera("127.0.30.2");
        QCOMPARE(up.count(), 1);
    }
    delete link;
    QCOMPARE(down.count(), disconnects);
}

void TestPTZSocket::connectFailure_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("connectedBefore");

    // 127.0.30.3 has no listener: the port is refused at once.
    QTest::newRow("refused port") << "127.0.30.3" << false;
    QTest::newRow("empty address") << "" << false;
    QTest::newRow("refused after a live link") << "127.0.30.3" << true;
}

// Checks a failed connect from all sides: how long it blocks, the one message box, the address the
// link keeps and the signals it sends.
void TestPTZSocket::connectFailure()
{
    QFETCH(QString, address);
    QFETCH(bool, connectedBefore);

    Camera camera("127.0.30.4");
    QVERIFY(camera.listening);
    MessageBoxCatcher boxes;
    PTZSocket link;
    SignalLog log(&link);
    if (connectedBefore) {
        link.connectToCamera("127.0.30.4");
        QCOMPARE(log.events, QStringList{"connected"});
        // Forgets the first connection, so that the final comparison covers the failing call
        // alone.
        log.events.clear();
    }

    QElapsedTimer timer;
    timer.start();
    link.connectToCamera(address);
    QVERIFY2(timer.elapsed() < 6000, "a refused or empty address must not wait past the limit");

    // No events are processed between the call and this check, so the box must have been shown by
    // the time connectToCamera returns.
    QCOMPARE(boxes.count(), 1);
    const MessageBoxCatcher::Box box = boxes.boxes().first();
    const QString prefix = QStringLiteral("Can not connect to the specific camera. ");
    QVERIFY2(box.text.startsWith(prefix), qPrintable(box.text));
    QVERIFY2(box.text.size() > prefix.size(), "the socket's own reason follows the prefix");
    QVERIFY(box.title.isEmpty());
    QVERIFY(!box.hasParent);
    QVERIFY(!box.hasIcon);

    // The address is kept although the connection failed, and the empty one is kept as empty.
    QCOMPARE(link.cameraIp(), address);
    // A failed attempt never adds "connected". The only signal allowed is the end of a link that
    // was live before.
    QCOMPARE(log.events, connectedBefore ? QStringList{"disconnected"} : QStringList());
}

void TestPTZSocket::frames_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("home") << "home" << QByteArray::fromHex("81 01 06 04 FF");
    // The three zoom frames differ only in their fifth byte: 23, 33 and 00.
    QTest::newRow("zoom in") << "zoomIn" << QByteArray::fromHex("81 01 04 07 23 FF");
    QTest::newRow("zoom out") << "zoomOut" << QByteArray::fromHex("81 01 04 07 33 FF");
    QTest::newRow("zoom stop") << "zoomStop" << QByteArray::fromHex("81 01 04 07 00 FF");
    QTest::newRow("focus calibration") << "calibrate" << QByteArray::fromHex("81 0A 01 03 12 FF");
}

// Sends one command and asks the peer for one byte more than the frame holds, six for the five of
// home, so that a stray trailing byte shows up as a mismatch. The hex form keeps a failure
// readable.
void TestPTZSocket::frames()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, bytes);

    Camera camera("127.0.30.5");
    QVERIFY(camera.listening);
    PTZSocket link;
    link.connectToCamera("127.0.30.5");
    QTcpSocket *peer = camera.waitForPeer();
    QVERIFY(peer);

    if (operation == "home")
        link.sendHome();
    else if (operation == "zoomIn")
        link.sendZoomIn();
    else if (operation == "zoomOut")
        link.sendZoomOut();
    else if (operation == "zoomStop")
        link.sendZoomStop();
    else
        link.sendFocusCalibration();

    // Exactly the frame, nothing before or after it.
    const QByteArray got = AppWidgets::readPeer(peer, bytes.size() + 1, 500);
    QCOMPARE(got.toHex(' '), bytes.toHex(' '));
}

// Floods the link with 4 << 20, or 4194304, bytes and checks that it takes them all out of its
// socket. Without reading, replies would pile up in memory for as long as the link lives.
void TestPTZSocket::repliesAreDrained()
{
    Camera camera("127.0.30.6");
    QVERIFY(camera.listening);
    PTZSocket link;
    link.connectToCamera("127.0.30.6");
    QTcpSocket *peer = camera.waitForPeer();
    QVERIFY(peer);
    // Reaches the link's own socket through the object tree, so the test relies on that socket
    // being a child of the link.
    auto *inner = link.findChild<QTcpSocket *>();
    QVERIFY(inner);

    // Acknowledgements, completions and then some: more than any camera would send.
    const QByteArray chatter(4 << 20, '\x90');
    peer->write(chatter);
    QElapsedTimer timer;
    timer.start();
    // Both ends live in this thread. The peer's write must alternate with event processing, or the
    // link would never get to read while the peer is pushing. The 10 second limit keeps a stalled
    // transfer from hanging the test.
    while (peer->bytesToWrite() > 0 && timer.elapsed() < 10000) {
        peer->waitForBytesWritten(20);
        QCoreApplication::processEvents();
    }
    QCOMPARE(peer->bytesToWrite(), qint64(0));
    // Bytes that left the peer may still be on their way, so this polls until the link's buffer is
    // empty.
    QTRY_VERIFY_WITH_TIMEOUT(inner->bytesAvailable() == 0, 3000);

    // The link still carries frames as before.
    link.sendHome();
    // toHex gives lower-case digits, hence ff here where fromHex elsewhere is given FF.
    QCOMPARE(AppWidgets::readPeer(peer, 5).toHex(' '), QByteArray("81 01 06 04 ff"));
}

void TestPTZSocket::calibrationReplies_data()
{
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<bool>("byteByByte");
    QTest::addColumn<QStringList>("expected");
    // The expected isCalibrating() once all replies are handled.
    QTest::addColumn<bool>("running");

    struct Row
    {
        const char *name;
        const char *commands;
        const char *replies;
        QStringList expected;
        bool running;
    };
    // The high digit of a reply's second byte gives its kind, 4 for an acknowledgement, 5 for a
    // completion, 6 for an error, and the low digit the socket. In "second press refused", 90 41
    // FF starts the first calibration on socket 1. 90 62 41 FF names socket 2, so it refuses the
    // second press and leaves the first running. In "completion without acknowledgement", 90 51 FF
    // uses up home's turn, so the following error falls to the calibration.
    const QVector<Row> rows = {
        {"no replies at all", "calibrate", "", {}, false},
        {"acknowledged", "calibrate", "90 41 FF", {"started"}, true},
        {"completed", "calibrate", "90 41 FF 90 51 FF", {"started", "ended"}, false},
        {"not executable", "calibrate", "90 61 41 FF", {"refused 90 61 41 FF"}, false},
        {"syntax error", "calibrate", "90 60 02 FF", {"refused 90 60 02 FF"}, false},
        {"buffer full", "calibrate", "90 60 03 FF", {"refused 90 60 03 FF"}, false},
        {"no socket", "calibrate", "90 61 05 FF", {"refused 90 61 05 FF"}, false},
        {"cancelled while running",
         "calibrate",
         "90 41 FF 90 61 04 FF",
         {"started", "ended", "refused 90 61 04 FF"},
         false},
        {"not executable after the acknowledgement",
         "calibrate",
         "90 42 FF 90 62 41 FF",
         {"started", "ended", "refused 90 62 41 FF"},
         false},
        // A second calibration while the first runs: refused on the other socket, the first
        // runs on to its completion.
        {"second press refused",
         "calibrate calibrate",
         "90 41 FF 90 62 41 FF",
         {"started", "refused 90 62 41 FF"},
         true},
        {"second press refused, first completes",
         "calibrate calibrate",
         "90 41 FF 90 62 41 FF 90 51 FF",
         {"started", "refused 90 62 41 FF", "ended"},
         false},
        // Replies answer the frames in the order they were sent; a completion or an error
        // names the socket its acknowledgement gave.
        {"other commands only",
         "home zoomIn zoomStop",
         "90 41 FF 90 51 FF 90 61 41 FF 90 60 02 FF",
         {},
         false},
        {"home before, completed in order",
         "home calibrate",
         "90 41 FF 90 42 FF 90 51 FF 90 52 FF",
         {"started", "ended"},
         false},
        {"home after, its completion first",
         "calibrate home",
         "90 41 FF 90 42 FF 90 52 FF",
         {"started"},
         true},
        {"home's error before the calibration's acknowledgement",
         "home calibrate",
         "90 60 02 FF 90 41 FF",
         {"started"},
         true},
        {"home's error on its socket",
         "calibrate home",
         "90 41 FF 90 42 FF 90 62 41 FF",
         {"started"},
         true},
        // A camera frees a command's socket when the command ends; an acknowledgement that
        // gives the socket of a running calibration to the next frame ends that calibration,
        // also when its completion never came.
        {"calibration's socket taken by the next command",
         "calibrate home",
         "90 41 FF 90 41 FF",
         {"started", "ended"},
         false},
        {"calibration's socket taken by the next calibration, which completes",
         "calibrate calibrate",
         "90 41 FF 90 41 FF 90 51 FF",
         {"started", "ended"},
         false},
        {"completion without acknowledgement",
         "home calibrate",
         "90 51 FF 90 61 41 FF",
         {"refused 90 61 41 FF"},
         false},
        // What is not a reply to these frames changes nothing.
        {"garbage around replies", "calibrate", "00 12 7F FF FF 90 41 FF 33", {"started"}, true},
        {"overlong packet",
         "calibrate",
         "90 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 FF 90 41 FF",
         {"started"},
         true},
        {"cut packet", "calibrate", "90 61 90 41 FF", {"started"}, true},
        {"another camera's reply", "calibrate", "A0 61 41 FF 90 41 FF", {"started"}, true},
        {"inquiry answer", "calibrate", "90 50 00 01 02 03 FF 90 41 FF", {"started"}, true},
        {"cancel of an unknown socket", "calibrate", "90 62 04 FF 90 41 FF", {"started"}, true},
        {"replies to nothing sent", "", "90 41 FF 90 61 41 FF 90 51 FF", {}, false},
    };
    for (const Row &row : rows) {
        // TCP keeps no packet boundaries, so every row runs twice, once with the replies written
        // together and once a byte at a time. Both must give the same events.
        for (bool split : {false, true}) {
            QTest::addRow("%s%s", row.name, split ? ", byte by byte" : "")
                << QString::fromLatin1(row.commands) << QByteArray::fromHex(row.replies) << split
                << row.expected << row.running;
        }
    }
}

// Sends the row's commands, checks the bytes on the wire, then plays the replies back and compares
// the calibration events and the final state.
void TestPTZSocket::calibrationReplies()
{
    QFETCH(QString, commands);
    QFETCH(QByteArray, replies);
    QFETCH(bool, byteByByte);
    QFETCH(QStringList, expected);
    QFETCH(bool, running);

    Camera camera("127.0.30.7");
    QVERIFY(camera.listening);
    PTZSocket link;
    link.connectToCamera("127.0.30.7");
    QTcpSocket *peer = camera.waitForPeer();
    QVERIFY(peer);
    CalibrationLog log(&link);

    // Collects the frames expected on the wire, in the order of the calls.
    QByteArray sent;
    // Skipping empty parts makes an empty command string mean no commands at all, as the row
    // "replies to nothing sent" needs.
    for (const QString &command : commands.split(' ', Qt::SkipEmptyParts)) {
        if (command == "home") {
            link.sendHome();
            sent += QByteArray::fromHex("81 01 06 04 FF");
        } else if (command == "zoomIn") {
            link.sendZoomIn();
            sent += QByteArray::fromHex("81 01 04 07 23 FF");
        } else if (command == "zoomStop") {
            link.sendZoomStop();
            sent += QByteArray::fromHex("81 01 04 07 00 FF");
        } else {
            link.sendFocusCalibration();
            sent += QByteArray::fromHex("81 0A 01 03 12 FF");
        }
    }
    // Following the replies changes nothing of what goes out.
    QCOMPARE(AppWidgets::readPeer(peer, sent.size() + 1, 300).toHex(' '), sent.toHex(' '));

    // All commands have gone out by now. The replies must come after them, because each is matched
    // against the frames already sent.
    if (byteByByte) {
        for (char c : replies) {
            peer->write(&c, 1);
            peer->waitForBytesWritten(100);
            // Runs the event loop between bytes, so that the link gets to read them in small
            // pieces.
            QTest::qWait(2);
        }
    } else {
        peer->write(replies);
        peer->waitForBytesWritten(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.events, expected, 3000);
    // The comparison above passes as soon as the list matches, which for an empty expectation is
    // at once. Waiting and comparing again catches events that come too many.
    QTest::qWait(50);
    QCOMPARE(log.events, expected);
    // Sending alone does not count as running: the row without replies expects false, and only an
    // acknowledgement turns it true.
    QCOMPARE(link.isCalibrating(), running);
}

// Covers a calibration cut short by the camera closing the connection, and then a new link on
// which the old calibration's reply turns up.
void TestPTZSocket::calibrationEndsWithLink()
{
    Camera camera("127.0.30.8");
    QVERIFY(camera.listening);
    PTZSocket link;
    CalibrationLog log(&link);
    link.connectToCamera("127.0.30.8");
    QTcpSocket *peer = camera.waitForPeer();
    QVERIFY(peer);
    link.sendFocusCalibration();
    peer->write(QByteArray::fromHex("90 41 FF"));
    // The calibration must be known to run before the peer closes, or there would be nothing to
    // end.
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"started"}, 3000);

    // The camera's link drops: the calibration is no longer known to run, before the link
    // reports itself down; a new link starts with nothing running.
    peer->close();
    // The list has commas inside braces, which the macro would take for separate arguments, so it
    // needs the extra parentheses.
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"started", "ended", "down"}), 3000);
    QVERIFY(!link.isCalibrating());

    link.connectToCamera("127.0.30.8");
    QTcpSocket *second = camera.waitForPeer(1);
    QVERIFY(second);
    // A late completion of the old link's calibration means nothing on the new one.
    second->write(QByteArray::fromHex("90 51 FF"));
    // Nothing is expected to happen, so there is no event to wait for; a fixed pause gives a wrong
    // reaction time to appear.
    QTest::qWait(100);
    QCOMPARE(log.events, (QStringList{"started", "ended", "down"}));
}

// Each row ends with a plain acknowledgement, which shows that the parser finds the next packet
// whatever came before it.
void TestPTZSocket::replyPackets_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("byteByByte");
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray ack = QByteArray::fromHex("90 41 FF");
    // The longest packet VISCA allows: a header, 14 data bytes, the terminator.
    const QByteArray longest =
        QByteArray::fromHex("90 50 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D FF");
    // Ties the bytes written out above to the parser's constant: 1 + 14 + 1 = 16. If the limit
    // changes, this fails here and not as a puzzling mismatch in the rows.
    QCOMPARE(longest.size(), ViscaReplyParser::MaxPacketLength);
    QByteArray tooLong = longest;
    // The extra byte goes in behind the first two, making 17. Start and terminator stay in place,
    // so length is the only thing wrong with the packet.
    tooLong.insert(2, '\x0E');

    for (bool split : {false, true}) {
        const char *how = split ? ", byte by byte" : "";
        QTest::addRow("one reply%s", how) << ack << split << QList<QByteArray>{ack};
        QTest::addRow("at the limit%s", how)
            << longest + ack << split << QList<QByteArray>{longest, ack};
        // An overlong packet is dropped whole, with no shortened version handed on, and the
        // acknowledgement behind it still comes through.
        QTest::addRow("one byte past the limit%s", how)
            << tooLong + ack << split << QList<QByteArray>{ack};
    }
}

// Drives the parser directly, without sockets, so the split between calls is exact and does not
// depend on timing.
void TestPTZSocket::replyPackets()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, byteByByte);
    QFETCH(QList<QByteArray>, expected);

    // One parser serves the whole row, since it must remember an unfinished packet from one feed
    // to the next.
    ViscaReplyParser parser;
    QList<QByteArray> packets;
    // Each feed returns just the packets finished by that call, often none, so the results are
    // added up.
    if (byteByByte) {
        for (char c : bytes)
            packets += parser.feed(&c, 1);
    } else {
        packets = parser.feed(bytes);
    }
    // Compared as hex text, so that a failure prints readable packets.
    QStringList got, want;
    for (const QByteArray &packet : packets)
        got << packet.toHex(' ');
    for (const QByteArray &packet : expected)
        want << packet.toHex(' ');
    QCOMPARE(got, want);
}

QTEST_MAIN(TestPTZSocket)
#include "tst_ptzsocket.moc"
