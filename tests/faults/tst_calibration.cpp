// The camera's answer to Calibrate, through the whole program against camera-sim: the button
// shows a running calibration and takes no second press, the camera's refusal is the titled
// message with its reply, and replies to the other commands change nothing. The buttons that
// drive the camera drive only the one the address field names.
#include "apptestmain.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "operatordesk.h"
#include "ptzsocket.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

namespace {

const QString RunningCamera = QStringLiteral("127.0.50.50");
const QString RefusingCamera = QStringLiteral("127.0.50.51");
const QString BusyCamera = QStringLiteral("127.0.50.52");
const QString SecondCamera = QStringLiteral("127.0.50.53");

const QString Title = QStringLiteral("Quillmera Camera Recalibration Tool");
const QString Running = QString::fromUtf8("Calibrating\u2026");
const QString Idle = QStringLiteral("Calibrate");
const QString CalibrationFrame = QStringLiteral("81 0A 01 03 12 FF");
// A small, slow picture: the stream is not what is tested here.
const QStringList Light = {"--size", "320x240", "--fps", "10"};

QPushButton *calibrate()
{
    return qobject_cast<QPushButton *>(OperatorDesk::control(QStringLiteral("calibrateBtn")));
}

bool showsRunning()
{
    return !calibrate()->isEnabled() && calibrate()->text() == Running;
}

bool showsIdle()
{
    return calibrate()->isEnabled() && calibrate()->text() == Idle;
}

int received(CameraSim &camera, const QString &frame)
{
    return camera.lines().filter(QRegularExpression("^recv \\d+ " + frame + "  ")).size();
}

QString connectTo(CameraSim &camera)
{
    OperatorDesk::enterAddress(camera.address());
    OperatorDesk::click(QStringLiteral("connectBtn"));
    if (OperatorDesk::cameraControls() != 1)
        return QStringLiteral("the camera controls are not enabled after Connect");
    return QString();
}

// Starts both cameras and connects to the first. Empty when all went well.
QString startBothConnectFirst(CameraSim &camera, CameraSim &second)
{
    for (CameraSim *sim : {&camera, &second}) {
        if (!sim->start())
            return sim->errorText();
    }
    return connectTo(camera);
}

// Keeps each message box open, as an operator who reads it does, until the condition holds or
// the time is up, then presses its OK. It works on a timer, inside a box's own loop as well.
class BoxHolder : public QObject
{
public:
    BoxHolder(std::function<bool()> condition, int holdMs)
        : m_condition(std::move(condition))
        , m_holdMs(holdMs)
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxHolder::sweep);
        m_timer.start(20);
    }

    QStringList texts() const { return m_texts; }
    // Whether the condition held while a box was open.
    bool heldWhileOpen() const { return m_heldWhileOpen; }

private:
    void sweep()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            if (box != m_open) {
                m_open = box;
                m_texts << box->text();
                m_opened.start();
            }
            const bool holds = m_condition();
            m_heldWhileOpen |= holds;
            if (holds || m_opened.elapsed() > m_holdMs) {
                m_open = nullptr;
                if (QAbstractButton *ok = box->defaultButton())
                    ok->click();
                else
                    box->done(0);
            }
        }
    }

    std::function<bool()> m_condition;
    int m_holdMs;
    QTimer m_timer;
    QPointer<QMessageBox> m_open;
    QElapsedTimer m_opened;
    QStringList m_texts;
    bool m_heldWhileOpen = false;
};

} // namespace

class TestCalibration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void runsToCompletion();
    void refused_data();
    void refused();
    void refusalBoxWhileRunning();
    void linkDownWhileRunning();
    void otherAddressTyped_data();
    void otherAddressTyped();
};

void TestCalibration::initTestCase()
{
    OperatorDesk::arrange();
}

void TestCalibration::cleanup()
{
    OperatorDesk::click(QStringLiteral("disconnectBtn"));
    QCOMPARE(OperatorDesk::cameraControls(), 0);
}

void TestCalibration::runsToCompletion()
{
    CameraSim camera(RunningCamera, Light + QStringList{"--calibration-time", "2"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    const QString up = connectTo(camera);
    QVERIFY2(up.isEmpty(), qPrintable(up));

    // Home's and the zoom's acknowledgements and completions change nothing for the operator.
    QVERIFY(OperatorDesk::pressReaches(camera, "homeBtn", "81 01 06 04 FF").isEmpty());
    QVERIFY(OperatorDesk::pressReaches(camera, "plusBtn", "81 01 04 07 23 FF").isEmpty());
    QVERIFY(!camera.waitForLine(QRegularExpression("^send \\d+ 90 51 FF"), 3000).isEmpty());
    QTest::qWait(200);
    QVERIFY(showsIdle());

    OperatorDesk::click("calibrateBtn");
    QTRY_VERIFY_WITH_TIMEOUT(showsRunning(), 3000);
    QVERIFY(!camera.waitForLine(QRegularExpression("^state calibration running"), 3000).isEmpty());
    // Everything else stays at hand while it runs; a second press sends nothing.
    QCOMPARE(OperatorDesk::control("homeBtn")->isEnabled(), true);
    QCOMPARE(OperatorDesk::control("disconnectBtn")->isEnabled(), true);
    OperatorDesk::click("calibrateBtn");
    QTest::qWait(300);
    QCOMPARE(received(camera, CalibrationFrame), 1);

    // The camera's completion puts the button back.
    QTRY_VERIFY_WITH_TIMEOUT(showsIdle(), 10000);
    QVERIFY(camera.lines().filter(QRegularExpression("^state calibration done")).size() == 1);
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('\n')));
}

void TestCalibration::refused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("runsMeanwhile");

    QTest::newRow("camera cannot run it")
        << RefusingCamera << QStringList{"--not-executable"} << 1 << "90 61 41 FF"
        << "(command not executable)" << false;
    // Two presses before the first reply came: the camera refuses the second while the first
    // runs.
    QTest::newRow("second press while it runs")
        << BusyCamera << QStringList{"--calibration-time", "3"} << 2 << "90 62 41 FF"
        << "(command not executable)" << true;
}

void TestCalibration::refused()
{
    QFETCH(QString, address);
    QFETCH(QStringList, options);
    QFETCH(int, presses);
    QFETCH(QString, reply);
    QFETCH(QString, reason);
    QFETCH(bool, runsMeanwhile);

    CameraSim camera(address, Light + options);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    MessageBoxCatcher boxes;
    const QString up = connectTo(camera);
    QVERIFY2(up.isEmpty(), qPrintable(up));

    // The camera's errors to the other commands are not the operator's concern.
    QVERIFY(OperatorDesk::pressReaches(camera, "homeBtn", "81 01 06 04 FF").isEmpty());
    QTest::qWait(300);
    QCOMPARE(boxes.count(), 0);

    // No events in between: both frames leave before any reply is read.
    for (int i = 0; i < presses; ++i)
        QTest::mouseClick(calibrate(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 5000);
    QCOMPARE(received(camera, CalibrationFrame), presses);
    const MessageBoxCatcher::Box box = boxes.boxes().first();
    QCOMPARE(box.title, Title);
    QVERIFY2(box.text.startsWith("The camera did not run the focus calibration: "),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QVERIFY2(box.text.endsWith("The camera's reply: " + reply), qPrintable(box.text));

    if (runsMeanwhile) {
        QVERIFY(showsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(showsIdle(), 10000);
    } else {
        QVERIFY(showsIdle());
    }
    QTest::qWait(200);
    QCOMPARE(boxes.count(), 1);
}

void TestCalibration::refusalBoxWhileRunning()
{
    CameraSim camera(BusyCamera, Light + QStringList{"--calibration-time", "2"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    const QString up = connectTo(camera);
    QVERIFY2(up.isEmpty(), qPrintable(up));

    // The second press is refused while the first runs; the operator reads the refusal while
    // the first calibration ends. The panel shows that end with the box still open: the box
    // runs nowhere inside the link's read of the camera's replies.
    BoxHolder holder(showsIdle, 8000);
    QTest::mouseClick(calibrate(), Qt::LeftButton);
    QTest::mouseClick(calibrate(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(holder.texts().size(), 1, 5000);
    QVERIFY(holder.texts().first().endsWith("The camera's reply: 90 62 41 FF"));
    QVERIFY(!camera.waitForLine(QRegularExpression("^state calibration done"), 5000).isEmpty());
    // Asked of the holder, which looks only while a box is open: the panel may turn idle
    // between two of its looks.
    QTRY_VERIFY2_WITH_TIMEOUT(holder.heldWhileOpen(),
                              "the calibration's end was shown only once the refusal's box was "
                              "closed",
                              10000);
    QCOMPARE(holder.texts().size(), 1);
}

void TestCalibration::linkDownWhileRunning()
{
    CameraSim camera(RunningCamera, Light + QStringList{"--calibration-time", "20"});
    CameraSim second(SecondCamera, Light);
    MessageBoxCatcher boxes;
    QString up = startBothConnectFirst(camera, second);
    QVERIFY2(up.isEmpty(), qPrintable(up));
    OperatorDesk::click("calibrateBtn");
    QTRY_VERIFY_WITH_TIMEOUT(showsRunning(), 3000);

    // A camera that dies mid-calibration: the controls go, and with them the running state.
    camera.kill();
    QTRY_COMPARE_WITH_TIMEOUT(OperatorDesk::cameraControls(), 0, 5000);
    QCOMPARE(calibrate()->text(), Idle);

    up = connectTo(second);
    QVERIFY2(up.isEmpty(), qPrintable(up));
    QVERIFY(showsIdle());
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('\n')));
}

void TestCalibration::otherAddressTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("connects");

    QTest::newRow("another camera's address") << SecondCamera << true;
    QTest::newRow("the address half retyped") << RunningCamera.chopped(1) << false;
}

void TestCalibration::otherAddressTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, connects);

    CameraSim camera(RunningCamera, Light);
    CameraSim second(SecondCamera, Light);
    MessageBoxCatcher boxes;
    QString up = startBothConnectFirst(camera, second);
    QVERIFY2(up.isEmpty(), qPrintable(up));

    // Another address typed, Connect not pressed: the buttons that would drive the connected
    // camera wait for Connect; Disconnect still ends the link that is up.
    OperatorDesk::enterAddress(typed);
    for (const char *name : {"homeBtn", "plusBtn", "minusBtn", "calibrateBtn"})
        QVERIFY2(!OperatorDesk::control(name)->isEnabled(), name);
    QVERIFY(OperatorDesk::control("disconnectBtn")->isEnabled());
    OperatorDesk::click("calibrateBtn");
    OperatorDesk::click("homeBtn");
    QTest::mousePress(OperatorDesk::control("plusBtn"), Qt::LeftButton);
    QTest::mouseRelease(OperatorDesk::control("plusBtn"), Qt::LeftButton);
    QTest::qWait(500);
    QCOMPARE(received(camera, CalibrationFrame), 0);
    QVERIFY2(camera.lines().filter(QRegularExpression("^recv ")).isEmpty(),
             qPrintable(camera.lines().join(" | ")));
    QVERIFY(second.lines().filter(QRegularExpression("^accept ")).isEmpty());

    // The connected camera's address again: the buttons drive it.
    OperatorDesk::enterAddress(camera.address());
    QCOMPARE(OperatorDesk::cameraControls(), 1);
    QVERIFY(OperatorDesk::pressReaches(camera, "homeBtn", "81 01 06 04 FF").isEmpty());

    if (connects) {
        // Connect does what it always does: the link goes to the camera the field names.
        up = connectTo(second);
        QVERIFY2(up.isEmpty(), qPrintable(up));
        QVERIFY(!camera.waitForLine(QRegularExpression("^close \\d+ by peer"), 3000).isEmpty());
        QVERIFY(OperatorDesk::pressReaches(second, "calibrateBtn", CalibrationFrame).isEmpty());
        QCOMPARE(received(camera, CalibrationFrame), 0);
    }
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('\n')));
}

QUILLMERA_APP_TEST_MAIN(TestCalibration)

#include "tst_calibration.moc"
