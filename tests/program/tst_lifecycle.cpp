// Start and end of the whole application, each scenario in a process of its own (the
// application object exists once per process), with libvlc replaced by a recording stand-in.
#include "assetbundle.h"
#include "caliapp.h"
#include "fakevlc.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "ptzsocket.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>
#include <cstdio>

namespace {

MessageBoxCatcher *startupCatcher = nullptr;

// Runs inside the application object's construction, before the main window exists, so the
// box the window may show while it is built is caught too.
void installCatcher()
{
    startupCatcher = new MessageBoxCatcher;
}

MainWindow *findMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int runScenario(const QString &scenario, int argc, char **argv)
{
    FakeVlc::reset(scenario == "no engine" ? FakeVlc::FailNew : FakeVlc::NoFailure);
    qAddPreRoutine(installCatcher);
    QTcpServer camera;
    int status;
    int disconnects = 0;
    int callsAtDestroy = -1;
    {
        AssetBundle assets;
        CaliApp app(argc, argv);
        QObject::connect(app.ptzSocket(), &PTZSocket::PTZSockedDisconnected,
                         [&] { ++disconnects; });
        MainWindow *window = findMainWindow();
        QObject::connect(window, &QObject::destroyed,
                         [&] { callsAtDestroy = FakeVlc::calls().size(); });
        if (scenario == "quit while connected" || scenario == "quit while a stop hangs") {
            if (!camera.listen(QHostAddress("127.0.30.30"), 5678))
                return 90;
            app.ptzSocket()->connectToCamera("127.0.30.30");
        }
        if (scenario != "no engine")
            QTimer::singleShot(0, window, &QWidget::close);
        FakeVlc::reset(FakeVlc::NoFailure);
        if (scenario == "quit while a stop hangs")
            FakeVlc::hangStops();
        // A loop that does not end on its own is a failure, not a hang.
        QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(99); });
        status = app.exec();
        for (const MessageBoxCatcher::Box &box : startupCatcher->boxes())
            print(QStringLiteral("box %1|%2").arg(box.title, box.text));
        delete startupCatcher;
    }
    print(QStringLiteral("status %1").arg(status));
    print(QStringLiteral("disconnects %1").arg(disconnects));
    print(QStringLiteral("calls %1").arg(FakeVlc::calls().join('|')));
    print(QStringLiteral("calls before the window went %1").arg(callsAtDestroy));
    return 0;
}

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void scenario_data();
    void scenario();
};

void TestLifecycle::scenario_data()
{
    QTest::addColumn<QStringList>("expected");

    // What is left to do after the event loop ended: the link goes first and, if it was up,
    // the window stops and releases its player once; the window then releases the engine.
    QTest::newRow("quit while connected") << QStringList{
        "status 0", "disconnects 1",
        "calls detach EndReached|detach EncounteredError|stop|player_release|release",
        "calls before the window went 5"};
    // A stop that never returns keeps its player (and with it the engine), and the program
    // still ends, after a bounded wait, without waiting for the stop's thread.
    QTest::newRow("quit while a stop hangs") << QStringList{
        "status 0", "disconnects 1", "calls detach EndReached|detach EncounteredError|stop|release",
        "calls before the window went 4"};
    QTest::newRow("quit while not connected") << QStringList{
        "status 0", "disconnects 0", "calls release", "calls before the window went 1"};
    // Without a video engine the operator is told so and the program ends with a failure.
    QTest::newRow("no engine") << QStringList{"box Quillmera Camera Recalibration Tool|Can not "
                                              "open your live stream.",
                                              "status 1", "disconnects 0", "calls ",
                                              "calls before the window went 0"};
}

void TestLifecycle::scenario()
{
    QFETCH(QStringList, expected);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--scenario", QString::fromLatin1(QTest::currentDataTag())});
    QElapsedTimer timer;
    timer.start();
    QVERIFY(child.waitForFinished(30000));
    qInfo("the scenario's process ended after %lld ms", timer.elapsed());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Windows writes text-mode output with CRLF line ends.
    QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).remove('\r').split('\n');
    lines.removeAll(QString());
    QCOMPARE(lines, expected);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--scenario") == 0) {
        const QString scenario = QString::fromLocal8Bit(argv[2]);
        int appArgc = 1;
        return runScenario(scenario, appArgc, argv);
    }
    QCoreApplication app(argc, argv);
    TestLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifecycle.moc"
