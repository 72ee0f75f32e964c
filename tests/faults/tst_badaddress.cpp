// What the operator may type or paste into the address field, through the whole program
// (real link, real libvlc with the project's RTSP input, camera-sim). The process runs in a
// network namespace of its own: typed names cannot reach a name server, and the cameras on
// 127.0.0.1 and [::1] here are this test's alone.
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "loopbacknamespace.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "operatordesk.h"
#include "processusage.h"
#include "ptzsocket.h"

#include <QMap>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {
const QString GoodCamera = QStringLiteral("127.0.50.30");
const QString Typed = QStringLiteral("127.0.50.31");
const QString RefusingAddress = QStringLiteral("127.0.50.32");
const QString ConnectFailed = QStringLiteral("Can not connect to the specific camera. ");
// The attempt's 5000 ms limit and a message box's dismissal.
const qint64 AttemptBoundMs = 7000;
} // namespace

class TestBadAddress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void typedAddress_data();
    void typedAddress();

private:
    int rtspClients(const QString &camera);

    // Where a stream may go: the typed IPv4 and IPv6 hosts; where it must never go: the
    // good camera of the other cases and the default host a broken address could fall to.
    QMap<QString, std::shared_ptr<CameraSim>> cameras;
};

void TestBadAddress::initTestCase()
{
    for (const QString &address :
         {GoodCamera, Typed, QStringLiteral("::1"), QStringLiteral("127.0.0.1")}) {
        auto camera = std::make_shared<CameraSim>(address);
        QVERIFY2(camera->start(), qPrintable(camera->errorText()));
        cameras.insert(address, camera);
    }
    OperatorDesk::arrange();
    const QString failure = OperatorDesk::warmUp(*cameras.value(GoodCamera), RefusingAddress);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestBadAddress::cleanup()
{
    if (QTest::currentTestFailed())
        CaliApp::instance()->ptzSocket()->findChild<QTcpSocket *>()->abort();
}

int TestBadAddress::rtspClients(const QString &camera)
{
    return cameras.value(camera)
        ->lines()
        .filter(QRegularExpression("^rtsp client \\d+ connected"))
        .size();
}

void TestBadAddress::typedAddress_data()
{
    QTest::addColumn<QString>("text");
    // The camera the stream may reach if the link connects.
    QTest::addColumn<QString>("host");

    const QString v6 = QStringLiteral("::1");
    QTest::newRow("empty") << "" << Typed;
    QTest::newRow("blanks only") << "     " << Typed;
    QTest::newRow("10 kB of text") << QString(10240, QLatin1Char('x')) << Typed;
    QTest::newRow("address and 10 kB of blanks") << Typed + QString(10240, ' ') << Typed;
    QTest::newRow("non-ASCII name") << QString::fromUtf8("kämera-überwachung") << Typed;
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("１２７.０.５０.３１") << Typed;
    QTest::newRow("control characters around") << "\t" + Typed + "\r\n" << Typed;
    QTest::newRow("control characters inside") << "127.0.\x01"
                                                  "50.31\x7f"
                                               << Typed;
    QTest::newRow("host:port") << Typed + ":554" << Typed;
    QTest::newRow("[::1]") << "[::1]" << v6;
    QTest::newRow("::1") << "::1" << v6;
    QTest::newRow("rtsp://x") << "rtsp://" + Typed << Typed;
    QTest::newRow("a/b?c#d") << Typed + "/b?c#d" << Typed;
    QTest::newRow("user:pw@host") << "user:pw@" + Typed << Typed;
    QTest::newRow("other host after @") << "127.0.0.1/@" + Typed << Typed;
}

void TestBadAddress::typedAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, host);

    MessageBoxCatcher boxes;
    QMap<QString, int> clientsBefore;
    for (const QString &camera : cameras.keys())
        clientsBefore.insert(camera, rtspClients(camera));

    OperatorDesk::enterAddress(text);
    const qint64 ms = OperatorDesk::click("connectBtn");
    QVERIFY2(ms < AttemptBoundMs, qPrintable(QStringLiteral("the attempt took %1 ms").arg(ms)));
    const bool connected = OperatorDesk::cameraControls() == 1;
    if (connected) {
        QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
        // Give a stream time to reach wherever it goes.
        QTest::qWait(3000);
        const qint64 disconnectMs = OperatorDesk::click("disconnectBtn");
        QVERIFY2(disconnectMs < 1000,
                 qPrintable(QStringLiteral("Disconnect took %1 ms").arg(disconnectMs)));
        QCOMPARE(OperatorDesk::cameraControls(), 0);
    } else {
        QCOMPARE(OperatorDesk::cameraControls(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 3000);
        QVERIFY2(boxes.texts().first().startsWith(ConnectFailed),
                 qPrintable(boxes.texts().first()));
        QVERIFY2(boxes.texts().first().size() > ConnectFailed.size(), "the socket's error text");
    }
    QStringList reached;
    for (const QString &camera : cameras.keys()) {
        if (rtspClients(camera) > clientsBefore.value(camera))
            reached << camera;
    }
    qInfo("%s after %lld ms; stream reached: %s", connected ? "connected" : "refused", ms,
          reached.isEmpty() ? "nothing" : qPrintable(reached.join(", ")));
    QVERIFY2(reached.isEmpty() || reached == QStringList{host},
             qPrintable("the stream went to " + reached.join(", ")));

    const QString failure = OperatorDesk::serveSession(*cameras.value(GoodCamera));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

int main(int argc, char *argv[])
{
    QString error;
    if (!LoopbackNamespace::enter(&error)) {
        fprintf(stderr, "tst_badaddress: %s\n", qPrintable(error));
        return 1;
    }
    AssetBundle assets;
    CaliApp app(argc, argv);
    TestBadAddress test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_badaddress.moc"
