// Focus Check beside the tool in one desktop session, with a camera that gives its stream to
// one viewer at a time: the tool's real application object and Focus Check's real window, each
// with its own player, over the session's real channel. Focus Check says plainly why it has no
// picture, and gives the stream back when it holds it and the tool needs it.
#include "apptestmain.h"
#include "appwidgets.h"
#include "calibrationannouncer.h"
#include "camerasim.h"
#include "focuswindow.h"
#include "messageboxcatcher.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace AppWidgets;

namespace {

const QRegularExpression Play(QStringLiteral("^rtsp client (\\d+) play"));

int playsSince(CameraSim &camera, int from)
{
    return camera.lines().mid(from).filter(Play).size();
}

} // namespace

class TestFocusBeside : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void toolShowsTheStream();
    void focusCheckGivesItBack();

private:
    void connectTool(const QString &address);
    template <typename T = QWidget> T *part(FocusWindow &window, const char *name)
    {
        T *w = window.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no %s in the window", name);
        return w;
    }

    QTemporaryDir data;
};

void TestFocusBeside::initTestCase()
{
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    toolBox()->move(500, 0);
}

void TestFocusBeside::connectTool(const QString &address)
{
    auto *ip = control<QLineEdit>("ipEdit");
    ip->clear();
    QTest::keyClicks(ip, address);
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
}

void TestFocusBeside::toolShowsTheStream()
{
    CameraSim camera(QStringLiteral("127.0.170.30"), {"--one-viewer"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    FocusWindow window;
    window.show();
    auto *announcer = qApp->findChild<CalibrationAnnouncer *>();
    QVERIFY(announcer);
    QTRY_VERIFY_WITH_TIMEOUT(announcer->isHeard(), 10000);

    connectTool(camera.address());
    QVERIFY(!camera.waitForLine(Play, 20000).isEmpty());
    // Focus Check follows, is turned away, and says why.
    QVERIFY(
        !camera.waitForLine(QRegularExpression("refused: one viewer at a time"), 20000).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(boxes.count() >= 1, 20000);
    const QString text = boxes.texts().join('\n');
    QVERIFY2(text.contains("gives its stream to one viewer at a time") &&
                 text.contains("Quillmera Camera Recalibration Tool is showing it"),
             qPrintable(text));
    QCOMPARE(window.camera(), camera.address());
    QCOMPARE(part<QPushButton>(window, "connectBtn")->text(), QStringLiteral("Connect"));
    // No live figure: no before to set.
    QVERIFY(!part<QPushButton>(window, "beforeBtn")->isEnabled());
    // The tool keeps its picture: nobody took its stream.
    QVERIFY(camera.waitForLine(QRegularExpression("^rtsp client 1 closed"), 1000).isEmpty());
    QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
}

void TestFocusBeside::focusCheckGivesItBack()
{
    CameraSim camera(QStringLiteral("127.0.170.31"), {"--one-viewer"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    FocusWindow window;
    window.show();
    auto *announcer = qApp->findChild<CalibrationAnnouncer *>();
    QTRY_VERIFY_WITH_TIMEOUT(announcer->isHeard(), 10000);

    // Focus Check alone on the camera first.
    QTest::keyClicks(part<QLineEdit>(window, "ipEdit"), camera.address());
    QTest::mouseClick(part<QPushButton>(window, "connectBtn"), Qt::LeftButton);
    QVERIFY(!camera.waitForLine(Play, 20000).isEmpty());
    QCOMPARE(part<QPushButton>(window, "connectBtn")->text(), QStringLiteral("Disconnect"));

    // The tool connects: Focus Check finds the camera serves one viewer and lets go.
    const int from = camera.lines().size();
    connectTool(camera.address());
    QTRY_VERIFY_WITH_TIMEOUT(boxes.texts().join('\n').contains("has let go of the stream"), 20000);
    QCOMPARE(part<QPushButton>(window, "connectBtn")->text(), QStringLiteral("Connect"));
    QVERIFY(
        !camera.waitForLine(QRegularExpression("^rtsp client 1 closed"), 10000, from).isEmpty());
    // Connect again in the tool box, as the message says: the tool's preview plays.
    const int again = camera.lines().size();
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(playsSince(camera, again) >= 1, 20000);
    // And Focus Check leaves it to the tool while the tool shows it.
    QTest::qWait(2000);
    QCOMPARE(part<QPushButton>(window, "connectBtn")->text(), QStringLiteral("Connect"));
    QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
}

QUILLMERA_APP_TEST_MAIN(TestFocusBeside)
#include "tst_focusbeside.moc"
