/*
 * Drives the running program's widgets with simulated mouse and key events and judges the outcome
 * by the widgets' state, the preview's pixels and the simulated camera's log. Each lookup starts
 * again from the application's top-level windows, so no widget pointer is kept between calls. The
 * session checks return an empty string for success or the text of the first failure, which ends
 * the check at once; warmUp() passes on the text of serveSession(), and that one the text of
 * pressReaches().
 */
#include "operatordesk.h"

#include "camerasim.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "pixels.h"
#include "toolbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QtTest>

namespace {
// cameraControls() measures the others against the first name, so the list must not be empty.
const QStringList CameraControls = {"disconnectBtn", "homeBtn", "calibrateBtn", "plusBtn",
                                    "minusBtn"};

// Accepts up to 64 characters of printable ASCII, 0x20 to 0x7e. Empty text passes too and leaves
// the field merely cleared.
bool typeable(const QString &text)
{
    if (text.size() > 64)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}
} // namespace

// toolBox() and previewFrame() use the result directly, so a MainWindow has to exist before they
// are called.
MainWindow *OperatorDesk::mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

ToolBox *OperatorDesk::toolBox()
{
    return mainWindow()->findChild<ToolBox *>();
}

QWidget *OperatorDesk::control(const QString &name)
{
    return toolBox()->findChild<QWidget *>(name);
}

QFrame *OperatorDesk::previewFrame()
{
    return mainWindow()->findChild<QFrame *>(QStringLiteral("previewFrame"));
}

void OperatorDesk::arrange()
{
    MainWindow *window = mainWindow();
    window->move(0, 0);
    // frameGeometry() includes the window manager's border, which geometry() would leave out.
    toolBox()->move(window->frameGeometry().right() + 8, 0);
    // The tool box follows once the main window is on screen.
    if (!QTest::qWaitForWindowExposed(window) ||
        !QTest::qWaitFor([] { return toolBox()->isVisible(); }, 5000) ||
        !QTest::qWaitForWindowExposed(toolBox()))
        qWarning("the program's windows are not on screen");
}

void OperatorDesk::enterAddress(const QString &text)
{
    auto *edit = toolBox()->findChild<QLineEdit *>(QStringLiteral("ipEdit"));
    // keyClicks() adds to what the field holds, so the old address has to go first.
    edit->clear();
    if (typeable(text))
        QTest::keyClicks(edit, text);
    else
        edit->setText(text);
}

qint64 OperatorDesk::click(const QString &button)
{
    QElapsedTimer timer;
    timer.start();
    // The event is delivered before mouseClick() returns, so slots connected directly to the
    // button count in the time; work they queue does not.
    QTest::mouseClick(control(button), Qt::LeftButton);
    return timer.elapsed();
}

int OperatorDesk::cameraControls()
{
    const bool first = control(CameraControls.first())->isEnabled();
    for (const QString &name : CameraControls) {
        if (control(name)->isEnabled() != first)
            return -1;
    }
    return first ? 1 : 0;
}

QString OperatorDesk::pressReaches(CameraSim &camera, const QString &button, const QString &frame)
{
    // The camera's log holds earlier sessions too: count the frame's arrivals.
    const QRegularExpression arrival("^recv \\d+ " + QRegularExpression::escape(frame) + "\\b");
    // Taken before the click, so that a frame logged while click() still runs counts as new. With
    // two earlier arrivals, the loop ends once the count is no longer 2.
    const int before = camera.lines().filter(arrival).size();
    click(button);
    QElapsedTimer timer;
    timer.start();
    while (camera.lines().filter(arrival).size() == before) {
        if (timer.elapsed() > 3000)
            return QStringLiteral("%1's frame %2 did not reach the camera in 3 s; it logged: %3")
                .arg(button, frame, camera.lines().mid(camera.lines().size() - 8).join(" | "));
        // qWait() keeps the event loop running, so the program can go on working between two looks
        // at the log.
        QTest::qWait(20);
    }
    return QString();
}

QString OperatorDesk::warmUp(CameraSim &good, const QString &refusingAddress)
{
    const QString session = serveSession(good);
    if (!session.isEmpty())
        return session;
    MessageBoxCatcher boxes;
    enterAddress(refusingAddress);
    click(QStringLiteral("connectBtn"));
    // The box comes once the click has returned.
    (void)QTest::qWaitFor([&boxes] { return boxes.count() > 0; }, 3000);
    // Leaves time for a second box, which the exact count below would then report. A wait that
    // timed out ends there as well, with a count of 0.
    QTest::qWait(100);
    if (boxes.count() != 1)
        return QStringLiteral("a refused connect showed %1 message boxes").arg(boxes.count());
    return QString();
}

QString OperatorDesk::serveSession(CameraSim &camera)
{
    MessageBoxCatcher boxes;
    enterAddress(camera.address());
    click(QStringLiteral("connectBtn"));
    if (boxes.count() != 0)
        return QStringLiteral("connecting to a good camera showed: ") + boxes.texts().join('|');
    // Comparing with 1 also catches -1, where only some of the controls are enabled.
    if (cameraControls() != 1)
        return QStringLiteral("connected to a good camera, but the camera controls are not "
                              "all enabled");
    if (!Pixels::waitForPicture(previewFrame(), 20000))
        return QStringLiteral("the good camera's picture did not reach the preview in 20 s");
    const QString home =
        pressReaches(camera, QStringLiteral("homeBtn"), QStringLiteral("81 01 06 04 FF"));
    if (!home.isEmpty())
        return home;
    // The time is judged last, so a wrong state after Disconnect is reported ahead of a slow
    // click.
    const qint64 ms = click(QStringLiteral("disconnectBtn"));
    if (cameraControls() != 0)
        return QStringLiteral("Disconnect left camera controls enabled");
    if (!Pixels::waitForBlack(previewFrame(), 3000))
        return QStringLiteral("the preview is not black again 3 s after Disconnect");
    if (boxes.count() != 0)
        return QStringLiteral("the session showed: ") + boxes.texts().join('|');
    if (ms > 1000)
        return QStringLiteral("Disconnect took %1 ms").arg(ms);
    return QString();
}
