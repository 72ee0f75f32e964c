// The real program as an operator starts it from a terminal, against camera-sim on this
// test's own X server: Connect, a picture, Disconnect. libvlc's own chatter (no sound server,
// no session bus, the GPU libraries it tries) stays off the terminal unless QUILLMERA_VLC_LOG
// asks for it.
#include "camerasim.h"
#include "childprocess.h"
#include "pixels.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Camera = QStringLiteral("127.0.50.60");

QString xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString waitForWindow(const QString &title, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    do {
        const QString ids = xdotool({"search", "--name", "^" + title + "$"});
        if (!ids.isEmpty())
            return ids.section('\n', 0, 0);
        QTest::qWait(100);
    } while (timer.elapsed() < timeoutMs);
    return QString();
}

// The middle of the main window, where the preview frame is.
double litMiddle(const QString &windowId)
{
    const QImage whole =
        QGuiApplication::primaryScreen()->grabWindow(WId(windowId.toULongLong())).toImage();
    return Pixels::litFraction(whole.copy(whole.rect().adjusted(
        whole.width() / 4, whole.height() / 4, -whole.width() / 4, -whole.height() / 4)));
}

// Lines of libvlc's log (its own format, or the program's when asked for) and of the
// libraries its modules try, as they show on a machine without sound or session bus.
const QRegularExpression VlcLine(
    QStringLiteral("^\\[[0-9a-f]+\\] |^libvlc |PulseAudio|dbus|D-Bus|libplacebo|screensaver"));

} // namespace

class TestQuietTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectAndDisconnect_data();
    void connectAndDisconnect();

private:
    CameraSim camera{Camera};
};

void TestQuietTerminal::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display of its own (tests/support/own-display)");
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
}

void TestQuietTerminal::connectAndDisconnect_data()
{
    QTest::addColumn<QString>("vlcLog");
    QTest::addColumn<bool>("vlcLinesWanted");
    QTest::newRow("by default") << QString() << false;
    QTest::newRow("QUILLMERA_VLC_LOG=1") << "1" << true;
}

void TestQuietTerminal::connectAndDisconnect()
{
    QFETCH(QString, vlcLog);
    QFETCH(bool, vlcLinesWanted);

    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUILLMERA_VLC_LOG"));
    if (!vlcLog.isEmpty())
        env.insert(QStringLiteral("QUILLMERA_VLC_LOG"), vlcLog);
    // Qt's own note on a missing runtime folder is not what this test is about.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    ChildProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), QStringList());
    QVERIFY2(program.waitForStarted(5000), "the program did not start");
    auto end = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(5000);
    });

    const QString mainId = waitForWindow("Quillmera Camera Focus Recalibration Tool", 15000);
    const QString toolBoxId = waitForWindow("Tool Box", 15000);
    QVERIFY2(!mainId.isEmpty() && !toolBoxId.isEmpty(), "the program's windows did not appear");
    // Side by side, so that the preview's pixels are its own.
    xdotool({"windowmove", "--sync", mainId, "0", "0"});
    xdotool({"windowmove", "--sync", toolBoxId, "500", "0"});
    QTRY_VERIFY_WITH_TIMEOUT(litMiddle(mainId) < 0.01, 5000);
    xdotool({"windowfocus", "--sync", toolBoxId});
    xdotool({"type", "--delay", "20", Camera});
    const int from = camera.lines().size();
    xdotool({"key", "Return"});
    QVERIFY2(
        !camera.waitForLine(QRegularExpression("^rtsp client \\d+ play"), 15000, from).isEmpty(),
        "Connect did not ask for the stream");
    QElapsedTimer timer;
    timer.start();
    while (litMiddle(mainId) < 0.2 && timer.elapsed() < 15000)
        QTest::qWait(100);
    QVERIFY2(litMiddle(mainId) >= 0.2, "no picture in the preview after Connect");
    QTest::qWait(1000);

    // Disconnect: the last button of the tool box, one step back from the address field.
    xdotool({"key", "shift+Tab"});
    xdotool({"key", "space"});
    QVERIFY2(!camera.waitForLine(QRegularExpression("^close \\d+ by peer"), 10000, from).isEmpty(),
             "Disconnect did not close the link");
    QTRY_VERIFY_WITH_TIMEOUT(litMiddle(mainId) < 0.01, 5000);
    QTest::qWait(500);
    QVERIFY2(program.state() == QProcess::Running, "the program ended");

    const QStringList lines =
        QString::fromLocal8Bit(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QStringList vlcLines;
    for (const QString &line : lines) {
        if (VlcLine.match(line).hasMatch())
            vlcLines << line;
    }
    if (vlcLinesWanted) {
        QVERIFY2(!vlcLines.isEmpty(), qPrintable("QUILLMERA_VLC_LOG showed no line of libvlc's; "
                                                 "stderr: " +
                                                 lines.join(" | ")));
    } else {
        QVERIFY2(vlcLines.isEmpty(), qPrintable("libvlc on the terminal: " + vlcLines.join(" | ")));
    }
}

QTEST_MAIN(TestQuietTerminal)

#include "tst_quietterminal.moc"
