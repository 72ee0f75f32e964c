// The camera link against real sockets on loopback: what it signals, what it reports and what
// it puts on the wire.
#include "appwidgets.h"
#include "messageboxcatcher.h"
#include "ptzsocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const quint16 ControlPort = 5678;

// Records the link's two signals in the order they come.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    explicit SignalLog(PTZSocket *link)
    {
        connect(link, &PTZSocket::PTZSocketConnected, this, [this] { events << "connected"; });
        connect(link, &PTZSocket::PTZSockedDisconnected, this,
                [this] { events << "disconnected"; });
    }
    QStringList events;
};

// A camera's control port: accepts and keeps the connections it gets.
class Camera
{
public:
    explicit Camera(const QString &address)
    {
        listening = server.listen(QHostAddress(address), ControlPort);
    }
    QTcpSocket *waitForPeer(int index = 0)
    {
        for (int i = 0; i < 100 && peers.size() <= index; ++i) {
            server.waitForNewConnection(50);
            while (QTcpSocket *peer = server.nextPendingConnection())
                peers << peer;
        }
        return peers.value(index);
    }
    QTcpServer server;
    QList<QTcpSocket *> peers;
    bool listening = false;
};

} // namespace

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
    QTest::newRow("reconnect while connected")
        << "reconnect" << QStringList{"connected", "disconnected", "connected"};
    QTest::newRow("disconnect") << "disconnect" << QStringList{"connected", "disconnected"};
    QTest::newRow("disconnect twice")
        << "disconnect twice" << QStringList{"connected", "disconnected"};
    QTest::newRow("disconnect while not connected") << "disconnect only" << QStringList{};
    QTest::newRow("peer closes") << "peer close" << QStringList{"connected", "disconnected"};
}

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
            camera.peers.first()->close();
            QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), expected.size(), 3000);
        }
    }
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
        log.events.clear();
    }

    QElapsedTimer timer;
    timer.start();
    link.connectToCamera(address);
    QVERIFY2(timer.elapsed() < 6000, "a refused or empty address must not wait past the limit");

    QCOMPARE(boxes.count(), 1);
    const MessageBoxCatcher::Box box = boxes.boxes().first();
    const QString prefix = QStringLiteral("Can not connect to the specific camera. ");
    QVERIFY2(box.text.startsWith(prefix), qPrintable(box.text));
    QVERIFY2(box.text.size() > prefix.size(), "the socket's own reason follows the prefix");
    QVERIFY(box.title.isEmpty());
    QVERIFY(!box.hasParent);
    QVERIFY(!box.hasIcon);

    QCOMPARE(link.cameraIp(), address);
    QCOMPARE(log.events, connectedBefore ? QStringList{"disconnected"} : QStringList());
}

void TestPTZSocket::frames_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("home") << "home" << QByteArray::fromHex("81 01 06 04 FF");
    QTest::newRow("zoom in") << "zoomIn" << QByteArray::fromHex("81 01 04 07 23 FF");
    QTest::newRow("zoom out") << "zoomOut" << QByteArray::fromHex("81 01 04 07 33 FF");
    QTest::newRow("zoom stop") << "zoomStop" << QByteArray::fromHex("81 01 04 07 00 FF");
    QTest::newRow("focus calibration") << "calibrate" << QByteArray::fromHex("81 0A 01 03 12 FF");
}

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

void TestPTZSocket::repliesAreDrained()
{
    Camera camera("127.0.30.6");
    QVERIFY(camera.listening);
    PTZSocket link;
    link.connectToCamera("127.0.30.6");
    QTcpSocket *peer = camera.waitForPeer();
    QVERIFY(peer);
    auto *inner = link.findChild<QTcpSocket *>();
    QVERIFY(inner);

    // Acknowledgements, completions and then some: more than any camera would send.
    const QByteArray chatter(4 << 20, '\x90');
    peer->write(chatter);
    QElapsedTimer timer;
    timer.start();
    while (peer->bytesToWrite() > 0 && timer.elapsed() < 10000) {
        peer->waitForBytesWritten(20);
        QCoreApplication::processEvents();
    }
    QCOMPARE(peer->bytesToWrite(), qint64(0));
    QTRY_VERIFY_WITH_TIMEOUT(inner->bytesAvailable() == 0, 3000);

    // The link still carries frames as before.
    link.sendHome();
    QCOMPARE(AppWidgets::readPeer(peer, 5).toHex(' '), QByteArray("81 01 06 04 ff"));
}

QTEST_MAIN(TestPTZSocket)
#include "tst_ptzsocket.moc"
