// The real program under a real window manager (openbox, on this test's own X server): the
// tool box stays above the main window whatever the operator clicks, also with the main window
// maximised, an address typed right after start-up, with no click, connects, and the keyboard
// never sends Disconnect after Calibrate.
#include "camerasim.h"
#include "childprocess.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString Camera = QStringLiteral("127.0.50.40");
const QString MainTitle = QStringLiteral("Quillmera Camera Focus Recalibration Tool");
const QString ToolBoxTitle = QStringLiteral("Tool Box");

// Runs an X tool and returns what it printed; empty (with a warning) when it failed.
QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(args.join(' ')),
                 qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The window ids in a root-window property holding a list of windows, in its order.
QStringList windowList(const QString &property)
{
    const QString line = run(QStringLiteral("xprop"), {"-root", property});
    const int hash = line.indexOf('#');
    if (hash < 0)
        return {};
    QStringList ids;
    for (const QString &id : line.mid(hash + 1).split(',', Qt::SkipEmptyParts)) {
        if (const qulonglong value = id.trimmed().toULongLong(nullptr, 16))
            ids << QString::number(value);
    }
    return ids;
}

QString windowName(const QString &id)
{
    return run(QStringLiteral("xdotool"), {"getwindowname", id}).trimmed();
}

// Managed windows from bottom to top, by their titles.
QStringList stacking()
{
    QStringList names;
    for (const QString &id : windowList(QStringLiteral("_NET_CLIENT_LIST_STACKING")))
        names << windowName(id);
    return names;
}

// True when the tool box is above the main window in the window manager's stacking.
bool toolBoxAbove(QString *order)
{
    const QStringList names = stacking();
    *order = names.join(" < ");
    const int main = names.indexOf(MainTitle);
    const int box = names.indexOf(ToolBoxTitle);
    return main >= 0 && box > main;
}

// x, y, width, height of a client window's inside, on the screen.
QRect geometry(const QString &id)
{
    const QString text = run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id});
    QMap<QString, int> values;
    for (const QString &line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                 values.value("HEIGHT"));
}

// A point of the area that the other window (with room for its frame) does not cover.
QPoint uncovered(const QRect &area, const QRect &other)
{
    const QRect cover = other.adjusted(-12, -40, 12, 12);
    const QRect inner = area.adjusted(20, 0, -20, 0);
    for (const QPoint &point : {inner.center(), QPoint(inner.left(), inner.center().y()),
                                QPoint(inner.right(), inner.center().y()), inner.topLeft(),
                                inner.topRight(), inner.bottomLeft(), inner.bottomRight()}) {
        if (!cover.contains(point))
            return point;
    }
    return QPoint(-1, -1);
}

// Keys pressed as the operator presses them, to the window that has the keyboard.
void press(const QStringList &keys)
{
    run(QStringLiteral("xdotool"), QStringList{"key", "--delay", "80"} + keys);
}

int count(CameraSim &camera, const QString &pattern)
{
    return camera.lines().filter(QRegularExpression(pattern)).size();
}

void clickAt(const QPoint &point, int repeat = 1)
{
    run(QStringLiteral("xdotool"),
        {"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
    run(QStringLiteral("xdotool"), {"click", "--repeat", QString::number(repeat), "1"});
}

} // namespace

class TestWindowManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedAtStartConnects();
    void keyboardCalibration();
    void toolBoxStaysAbove();

private:
    // Waits until the window manager manages a window of that title; its id or empty.
    QString waitForClient(const QString &title, int timeoutMs);

    ChildProcess windowManager;
    ChildProcess program;
    // A calibration long enough for the keys pressed while it runs, and a small picture: the
    // keyboard is what is tested.
    CameraSim camera{Camera, {"--calibration-time", "8", "--size", "320x240", "--fps", "10"}};
    QString mainId;
    QString toolBoxId;
};

QString TestWindowManager::waitForClient(const QString &title, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    do {
        for (const QString &id : windowList(QStringLiteral("_NET_CLIENT_LIST_STACKING"))) {
            if (windowName(id) == title)
                return id;
        }
        QTest::qWait(50);
    } while (timer.elapsed() < timeoutMs);
    return QString();
}

void TestWindowManager::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display of its own (tests/support/own-display)");
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));

    windowManager.setProcessChannelMode(QProcess::ForwardedChannels);
    windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
    QVERIFY2(windowManager.waitForStarted(5000), "openbox did not start (install openbox)");
    QElapsedTimer timer;
    timer.start();
    while (!run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"})
                .contains("window id")) {
        QVERIFY2(timer.elapsed() < 10000, "openbox did not take over the screen in 10 s");
        QTest::qWait(50);
    }

    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PROGRAM_PATH), QStringList());
    QVERIFY2(program.waitForStarted(5000), "the program did not start");
    mainId = waitForClient(MainTitle, 15000);
    QVERIFY2(!mainId.isEmpty(), "the main window did not appear");
    toolBoxId = waitForClient(ToolBoxTitle, 15000);
    QVERIFY2(!toolBoxId.isEmpty(), "the tool box did not appear");
}

void TestWindowManager::cleanupTestCase()
{
    for (ChildProcess *child : {&program, &windowManager}) {
        if (child->state() == QProcess::NotRunning)
            continue;
        child->terminate();
        if (!child->waitForFinished(5000)) {
            child->kill();
            child->waitForFinished(5000);
        }
    }
}

void TestWindowManager::typedAtStartConnects()
{
    // The operator sees the tool box and types; no click first.
    QTRY_COMPARE_WITH_TIMEOUT(windowList(QStringLiteral("_NET_ACTIVE_WINDOW")).value(0), toolBoxId,
                              5000);
    run(QStringLiteral("xdotool"), {"type", "--delay", "20", Camera});
    run(QStringLiteral("xdotool"), {"key", "Return"});
    QVERIFY2(!camera.waitForLine(QRegularExpression("^accept \\d+ "), 8000).isEmpty(),
             "the typed address and Return did not connect the link");
    QVERIFY2(!camera.waitForLine(QRegularExpression("^rtsp client \\d+ play"), 10000).isEmpty(),
             "the link is up but the stream was not asked for");
}

void TestWindowManager::keyboardCalibration()
{
    const QString calibration = QStringLiteral("^recv \\d+ 81 0A 01 03 12 FF ");
    const QString done = QStringLiteral("^state calibration done");
    QCOMPARE(count(camera, calibration), 0);
    const int accepted = count(camera, QStringLiteral("^accept "));

    // From the address field down to Calibrate: Connect, home, zoom in, zoom out, Calibration
    // Sheet, Calibrate; then Space.
    press({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    QVERIFY2(!camera.waitForLine(QRegularExpression(calibration), 5000).isEmpty(),
             "six Tabs from the address field and Space sent no calibration");
    QVERIFY(!camera.waitForLine(QRegularExpression("^send \\d+ 90 4\\d FF"), 5000).isEmpty());
    // The program has read the acknowledgement long since: Calibrate is off while it runs.
    QTest::qWait(1500);

    // Pressed again because nothing seemed to happen: neither Space nor Return does anything.
    press({"space"});
    QTest::qWait(700);
    press({"Return"});
    QTest::qWait(1000);
    QVERIFY2(count(camera, QStringLiteral("^close ")) == 0,
             qPrintable("the keys after Calibrate ended the link: " + camera.lines().join(" | ")));
    QCOMPARE(count(camera, QStringLiteral("^accept ")), accepted);
    QCOMPARE(count(camera, calibration), 1);

    // Once the calibration is done, the keyboard is on Calibrate again.
    QVERIFY(!camera.waitForLine(QRegularExpression(done), 10000).isEmpty());
    QTest::qWait(1500);
    press({"space"});
    QTRY_COMPARE_WITH_TIMEOUT(count(camera, calibration), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(count(camera, QStringLiteral("^state calibration running")), 2, 5000);
    QTest::qWait(1500);

    // One Tab from where Calibrate's focus waits while it runs: Disconnect.
    press({"Tab", "space"});
    QVERIFY2(!camera.waitForLine(QRegularExpression("^close \\d+ by peer"), 5000).isEmpty(),
             "Tab from Calibrate and Space did not disconnect");
    QCOMPARE(count(camera, calibration), 2);
    QCOMPARE(count(camera, done), 1);
}

void TestWindowManager::toolBoxStaysAbove()
{
    QString order;
    QVERIFY2(toolBoxAbove(&order), qPrintable("at start: " + order));

    const QRect box = geometry(toolBoxId);
    const QRect preview = geometry(mainId).adjusted(0, 20, 0, -20);
    const QPoint inPreview = uncovered(preview, box);
    QVERIFY2(inPreview.x() >= 0, "the tool box covers the whole preview");
    clickAt(inPreview);
    QTest::qWait(300);
    QVERIFY2(toolBoxAbove(&order), qPrintable("after a click into the preview: " + order));

    // A click on its title bar (which raises it), then Maximize from its window menu.
    const QRect titleBar(preview.left() + 60, geometry(mainId).top() - 10, preview.width() - 180,
                         4);
    const QPoint onTitle = uncovered(titleBar, box);
    QVERIFY2(onTitle.x() >= 0, "the tool box covers the main window's title bar");
    clickAt(onTitle);
    QTest::qWait(300);
    QVERIFY2(toolBoxAbove(&order), qPrintable("after a click on the title bar: " + order));
    run(QStringLiteral("xdotool"), {"key", "alt+space"});
    QTest::qWait(300);
    run(QStringLiteral("xdotool"), {"key", "x"});
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {"-id", mainId, "_NET_WM_STATE"})
                                 .contains("_NET_WM_STATE_MAXIMIZED_VERT"),
                             5000);
    QVERIFY2(toolBoxAbove(&order), qPrintable("maximised: " + order));

    const QPoint inMaximised = uncovered(geometry(mainId).adjusted(0, 20, 0, -20), box);
    QVERIFY(inMaximised.x() >= 0);
    clickAt(inMaximised);
    QTest::qWait(300);
    QVERIFY2(toolBoxAbove(&order),
             qPrintable("after a click into the maximised preview: " + order));
}

QTEST_GUILESS_MAIN(TestWindowManager)

#include "tst_windowmanager.moc"
