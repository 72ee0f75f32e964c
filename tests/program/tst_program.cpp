// The main window, its stream handling and the tool box, in the running application with
// libvlc replaced by a recording stand-in and the camera's control port a real loopback
// socket. On Linux the process has a network namespace of its own, so that nothing another
// program runs on 127.0.0.1 (a demo camera, say) can answer the addresses tried here.
#include "apptestmain.h"
#include "appwidgets.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "fakevlc.h"
#if defined(Q_OS_LINUX)
#include "fakeopener.h"
#include "loopbacknamespace.h"
#endif
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "messagequeue.h"
#include "playerstop.h"
#include "programfiles.h"
#include "ptzsocket.h"
#include "toolbox.h"
#include "urlrecorder.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace AppWidgets;

namespace {

const QString Title = QStringLiteral("Quillmera Camera Recalibration Tool");
const QString StreamFailed = QStringLiteral("Can not open your live stream.");
const QStringList CameraControls = {"disconnectBtn", "homeBtn", "calibrateBtn", "plusBtn",
                                    "minusBtn"};
const QStringList AlwaysEnabled = {"ipEdit", "connectBtn", "openPdf"};

PTZSocket *link()
{
    return CaliApp::instance()->ptzSocket();
}

// Enabled state of every camera control, or -1 when they disagree.
int cameraControlsEnabled()
{
    int state = control(CameraControls.first())->isEnabled();
    for (const QString &name : CameraControls) {
        if (int(control(name)->isEnabled()) != state)
            return -1;
    }
    return state;
}

bool othersEnabled()
{
    for (const QString &name : AlwaysEnabled) {
        if (!control(name)->isEnabled())
            return false;
    }
    return true;
}

// The calls since the last reset, with the drawable handle's value left out.
QStringList vlcCalls()
{
    return FakeVlc::calls();
}

// What starting and stopping a player calls, in order.
QStringList startCalls()
{
    return {"media_new_location rtsp://" + link()->cameraIp() + "/1",
            "player_new",
            "media_release",
            "set_drawable",
            "attach EndReached",
            "attach EncounteredError",
            "play"};
}

const QStringList StopCalls = {"detach EndReached", "detach EncounteredError", "stop",
                               "player_release"};

// Waits until no player's stop runs and no message box is open or waiting; false after 10 s.
bool settle()
{
    return QTest::qWaitFor(
        [] {
            return PlayerStop::pending() == 0 && CaliApp::instance()->messageQueue()->count() == 0;
        },
        10000);
}

// Puts back what a case of the calibration sheet changes: the working folder, the URL handler
// and the desktop's variables.
class DesktopState
{
public:
    DesktopState()
        : m_folder(QDir::currentPath())
    {
        for (const char *name : Variables)
            m_values[name] = qgetenv(name);
    }
    ~DesktopState()
    {
        QDesktopServices::unsetUrlHandler("file");
        QDir::setCurrent(m_folder);
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key());
            else
                qputenv(it.key(), it.value());
        }
    }

private:
    static constexpr const char *Variables[] = {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                                "XDG_DATA_HOME", "XDG_DATA_DIRS", "BROWSER"};
    QString m_folder;
    QMap<QByteArray, QByteArray> m_values;
};

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void toolBoxPlacement();
    void streamAddress_data();
    void streamAddress();
    void playerLifecycle();
    void inputEnds_data();
    void inputEnds();
    void stopThatHangs();
    void clicksDuringAStop();
    void streamFailure_data();
    void streamFailure();
    void messagesOneAtATime();
    void linkDropsWhileABoxIsOpen();
    void toolBoxStaysOpen_data();
    void toolBoxStaysOpen();
    void calibrationSheet_data();
    void calibrationSheet();
    void operatorSession();
    void linkDropWhileZooming();

private:
    MessageBoxCatcher *boxes = nullptr;
};

void TestProgram::init()
{
    FakeVlc::reset();
    boxes = new MessageBoxCatcher(this);
}

void TestProgram::cleanup()
{
    link()->disconnectFromCamera();
    mainWindow()->setCameraConnected(false);
    // A case's stop and boxes end before the next case counts calls and boxes.
    FakeVlc::endHungStops();
    QVERIFY2(settle(), "a stop or a message box outlived its case");
    delete boxes;
    boxes = nullptr;
}

void TestProgram::startState()
{
    MainWindow *window = mainWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmera Camera Focus Recalibration Tool"));
    // The tool box comes once the main window is on screen, with the keyboard in the address
    // field.
    QTRY_VERIFY_WITH_TIMEOUT(toolBox()->isVisible(), 5000);
    QVERIFY(window->windowHandle()->isExposed());
    QTRY_VERIFY_WITH_TIMEOUT(toolBox()->isActiveWindow(), 5000);
    QCOMPARE(QApplication::focusWidget(), control("ipEdit"));
    // A dialog frame that offers minimize (the platform adds its title and close hints).
    QCOMPARE(toolBox()->windowType(), Qt::Dialog);
    QVERIFY(toolBox()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(cameraControlsEnabled(), 0);
    QVERIFY(othersEnabled());
    QCOMPARE(link()->cameraIp(), QStringLiteral("0.0.0.0"));

    // Whatever the desktop's font, the title and every step of the procedure are shown whole.
    for (const char *name : {"label", "label_3", "label_2"}) {
        auto *label = control<QLabel>(name);
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
        QVERIFY2(label->width() <= toolBox()->width(), name);
    }
    QVERIFY(control("disconnectBtn")->geometry().bottom() < toolBox()->height());
}

void TestProgram::toolBoxPlacement()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (screen != QRect(0, 0, 800, 600))
        QSKIP("needs an 800 x 600 screen at the origin (Xvfb -screen 0 800x600x24)");
    // Where a screen-centred 483 x 376 main window would have its top-left corner.
    QCOMPARE(toolBox()->pos(), QPoint(158, 112));
}

void TestProgram::streamAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stream");

    // Nothing listens on these addresses' control port, so each attempt fails at once and
    // leaves the typed text as the camera address.
    QTest::newRow("IPv4") << "127.0.30.20"
                          << "rtsp://127.0.30.20/1";
    QTest::newRow("host name") << "localhost"
                               << "rtsp://localhost/1";
    QTest::newRow("blanks kept") << "  127.0.30.21 "
                                 << "rtsp://  127.0.30.21 /1";
    QTest::newRow("IPv6 bracketed") << "::1"
                                    << "rtsp://[::1]/1";
    QTest::newRow("IPv6 already bracketed") << "[::1]"
                                            << "rtsp://[::1]/1";
    QTest::newRow("empty") << ""
                           << "rtsp:///1";
}

void TestProgram::streamAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, stream);

    link()->connectToCamera(typed);
    QTRY_COMPARE_WITH_TIMEOUT(boxes->count(), 1, 2000);
    QCOMPARE(link()->cameraIp(), typed);

    FakeVlc::reset();
    mainWindow()->startStream();
    QVERIFY(!vlcCalls().isEmpty());
    QCOMPARE(vlcCalls().first(), "media_new_location " + stream);
}

void TestProgram::playerLifecycle()
{
    MainWindow *window = mainWindow();
    const QStringList start = startCalls();
    const QStringList stop = StopCalls;

    window->setCameraConnected(true);
    QCOMPARE(vlcCalls(), start);
    QCOMPARE(FakeVlc::livePlayers(), 1);
    QCOMPARE(FakeVlc::liveMedia(), 0);
    QCOMPARE(cameraControlsEnabled(), 1);

    // A reconnection stops and releases the old player before it creates the next one: the
    // stop runs off the GUI thread, and the next player follows its end.
    FakeVlc::reset();
    window->setCameraConnected(true);
    QCOMPARE(cameraControlsEnabled(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), stop + start, 5000);
    QCOMPARE(FakeVlc::livePlayers(), 1);

    FakeVlc::reset();
    window->setCameraConnected(false);
    QCOMPARE(cameraControlsEnabled(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), stop, 5000);
    QCOMPARE(FakeVlc::livePlayers(), 0);

    // Idle already: nothing to stop.
    FakeVlc::reset();
    window->setCameraConnected(false);
    QCOMPARE(vlcCalls(), QStringList());
    QCOMPARE(cameraControlsEnabled(), 0);
    QCOMPARE(boxes->count(), 0);
}

void TestProgram::inputEnds_data()
{
    QTest::addColumn<QStringList>("events");
    // What happens on the GUI thread after libvlc reported and before the report is handled.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("end reached") << QStringList{"end"} << "" << StopCalls;
    QTest::newRow("error") << QStringList{"error"} << "" << StopCalls;
    // An input that fails reports both; the player is stopped once.
    QTest::newRow("error and end") << QStringList{"error", "end"} << "" << StopCalls;
    // Reports of a player that is gone must not touch its successor or stop anything twice:
    // the report is handled while the old player stops, and the new stream must follow all
    // the same.
    QTest::newRow("reconnected meanwhile")
        << QStringList{"end"} << "reconnect" << StopCalls + startCalls();
    QTest::newRow("disconnected meanwhile") << QStringList{"end"} << "disconnect" << StopCalls;
}

void TestProgram::inputEnds()
{
    QFETCH(QStringList, events);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, calls);

    MainWindow *window = mainWindow();
    window->setCameraConnected(true);
    QCOMPARE(FakeVlc::livePlayers(), 1);
    FakeVlc::reset();

    // From a thread of libvlc's own, as the real one reports.
    bool heard = true;
    QThread *reporter = QThread::create([&] {
        for (const QString &event : events)
            heard &= event == "end" ? FakeVlc::fireEndReached() : FakeVlc::fireError();
    });
    reporter->start();
    QVERIFY(reporter->wait(5000));
    delete reporter;
    QVERIFY2(heard, "the program does not listen for the player's end and errors");

    if (meanwhile == "reconnect")
        window->setCameraConnected(true);
    else if (meanwhile == "disconnect")
        window->setCameraConnected(false);

    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), calls, 5000);
    QTest::qWait(100);
    QCOMPARE(vlcCalls(), calls);
    QCOMPARE(FakeVlc::livePlayers(), meanwhile == "reconnect" ? 1 : 0);
    // The link is still up: the camera can be driven, and nothing is reported.
    QCOMPARE(cameraControlsEnabled(), meanwhile == "disconnect" ? 0 : 1);
    QVERIFY(othersEnabled());
    QCOMPARE(boxes->count(), 0);

    // The next connection plays again.
    FakeVlc::reset();
    window->setCameraConnected(true);
    QTRY_COMPARE_WITH_TIMEOUT(
        vlcCalls(), (meanwhile == "reconnect" ? StopCalls : QStringList()) + startCalls(), 5000);
    QCOMPARE(FakeVlc::livePlayers(), 1);
}

void TestProgram::stopThatHangs()
{
    MainWindow *window = mainWindow();
    window->setCameraConnected(true);
    FakeVlc::reset();
    FakeVlc::hangStops();
    auto endHang = qScopeGuard([] { FakeVlc::endHungStops(); });

    // The link goes down at once, whatever the stop takes.
    QElapsedTimer timer;
    timer.start();
    window->setCameraConnected(false);
    QVERIFY2(timer.elapsed() < 500,
             qPrintable(QStringLiteral("the link's reaction took %1 ms").arg(timer.elapsed())));
    QCOMPARE(cameraControlsEnabled(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), StopCalls.mid(0, 3), 5000);

    // The link comes up again while the old player still holds the frame: the controls follow
    // the link, no second player is made there, and nothing is reported.
    FakeVlc::reset();
    timer.restart();
    window->setCameraConnected(true);
    QVERIFY(timer.elapsed() < 500);
    QCOMPARE(cameraControlsEnabled(), 1);
    QTest::qWait(1000);
    QCOMPARE(vlcCalls(), QStringList());
    QCOMPARE(FakeVlc::livePlayers(), 1);
    QCOMPARE(boxes->count(), 0);

    // Once the old player let go, the stream the link is waiting for plays.
    FakeVlc::endHungStops();
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), QStringList{"player_release"} + startCalls(), 5000);
    QCOMPARE(FakeVlc::livePlayers(), 1);
    QCOMPARE(cameraControlsEnabled(), 1);

    // A link that goes down while the old player stops wants no stream any more.
    FakeVlc::hangStops();
    FakeVlc::reset();
    window->setCameraConnected(false);
    window->setCameraConnected(true);
    window->setCameraConnected(false);
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), StopCalls.mid(0, 3), 5000);
    FakeVlc::endHungStops();
    QTRY_COMPARE_WITH_TIMEOUT(FakeVlc::livePlayers(), 0, 5000);
    QTest::qWait(200);
    QCOMPARE(vlcCalls(), StopCalls);
    QCOMPARE(cameraControlsEnabled(), 0);
    QCOMPARE(boxes->count(), 0);
}

void TestProgram::clicksDuringAStop()
{
    // The operator's clicks while a stop runs are handled as they come, each in its own turn
    // of the event loop, never inside another click's wait.
    QTcpServer camera;
    QVERIFY(camera.listen(QHostAddress("127.0.30.12"), 5678));
    auto *ipEdit = control<QLineEdit>("ipEdit");
    ipEdit->clear();
    QTest::keyClicks(ipEdit, "127.0.30.12");
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QVERIFY(camera.waitForNewConnection(3000));
    QCOMPARE(FakeVlc::livePlayers(), 1);

    FakeVlc::reset();
    FakeVlc::hangStops();
    auto endHang = qScopeGuard([] { FakeVlc::endHungStops(); });
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
    const qint64 disconnectMs = timer.elapsed();
    QCOMPARE(cameraControlsEnabled(), 0);
    timer.restart();
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    const qint64 connectMs = timer.elapsed();
    QVERIFY(camera.waitForNewConnection(3000));
    QVERIFY2(disconnectMs < 500 && connectMs < 500,
             qPrintable(QStringLiteral("Disconnect took %1 ms and Connect %2 ms during the stop")
                            .arg(disconnectMs)
                            .arg(connectMs)));
    QCOMPARE(cameraControlsEnabled(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), StopCalls.mid(0, 3), 5000);
    QCOMPARE(FakeVlc::livePlayers(), 1);

    FakeVlc::endHungStops();
    QTRY_COMPARE_WITH_TIMEOUT(
        vlcCalls(), StopCalls.mid(0, 3) + QStringList{"player_release"} + startCalls(), 5000);
    QCOMPARE(FakeVlc::livePlayers(), 1);
    QCOMPARE(boxes->count(), 0);
}

void TestProgram::streamFailure_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("calls");

    const QString location = "media_new_location rtsp://" + link()->cameraIp() + "/1";
    QTest::newRow("no media") << int(FakeVlc::FailMedia) << QStringList{location};
    QTest::newRow("no player") << int(FakeVlc::FailPlayer)
                               << QStringList{location, "player_new", "media_release"};
    QTest::newRow("play refused") << int(FakeVlc::FailPlay)
                                  << startCalls() + QStringList{"detach EndReached",
                                                                "detach EncounteredError",
                                                                "player_release"};
}

void TestProgram::streamFailure()
{
    QFETCH(int, failure);
    QFETCH(QStringList, calls);

    FakeVlc::reset(FakeVlc::Failure(failure));
    mainWindow()->setCameraConnected(true);

    QCOMPARE(vlcCalls(), calls);
    QCOMPARE(FakeVlc::liveMedia(), 0);
    QCOMPARE(FakeVlc::livePlayers(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes->count(), 1, 2000);
    const MessageBoxCatcher::Box box = boxes->boxes().first();
    QCOMPARE(box.title, Title);
    QCOMPARE(box.text, StreamFailed);
    QVERIFY(!box.hasParent);
    QVERIFY(!box.hasIcon);
    // The link stays up, so the camera can still be driven.
    QCOMPARE(cameraControlsEnabled(), 1);

    // The failed start left the player Idle: going down makes no libvlc call.
    FakeVlc::reset();
    mainWindow()->setCameraConnected(false);
    QCOMPARE(vlcCalls(), QStringList());
    QCOMPARE(cameraControlsEnabled(), 0);
}

void TestProgram::messagesOneAtATime()
{
    // The main window's, the tool box's and the link's messages, some twice, while nobody has
    // answered yet: each call returns at once, one box is open at a time, each text once, in
    // the order they came.
    delete boxes;
    boxes = nullptr;
    QStringList shown;
    int mostAtOnce = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        int open = 0;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                ++open;
                if (box->property("seen").isNull()) {
                    box->setProperty("seen", true);
                    shown << box->windowTitle() + "|" + box->text();
                    QTimer::singleShot(100, box, &QMessageBox::accept);
                }
            }
        }
        mostAtOnce = qMax(mostAtOnce, open);
    });
    watch.start(10);

    QElapsedTimer timer;
    timer.start();
    mainWindow()->showMessage("first");
    toolBox()->showMessage("second");
    mainWindow()->showMessage("first");
    link()->connectToCamera("");
    link()->connectToCamera("");
    toolBox()->showMessage("second");
    QVERIFY2(timer.elapsed() < 1000, "a message waited for its box");
    QCOMPARE(QApplication::activeModalWidget() != nullptr, true);

    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 5000);
    QVERIFY(settle());
    QCOMPARE(mostAtOnce, 1);
    QCOMPARE(shown.mid(0, 2), (QStringList{Title + "|first", Title + "|second"}));
    QVERIFY2(shown.at(2).startsWith("|Can not connect to the specific camera. "),
             qPrintable(shown.at(2)));
    boxes = new MessageBoxCatcher(this);
}

void TestProgram::linkDropsWhileABoxIsOpen()
{
    // The stream cannot be opened: its box is open while the camera drops the link. The
    // controls follow the link at once, and closing the box brings nothing else.
    QTcpServer camera;
    QVERIFY(camera.listen(QHostAddress("127.0.30.13"), 5678));
    delete boxes;
    boxes = nullptr;
    FakeVlc::reset(FakeVlc::FailPlay);
    link()->connectToCamera("127.0.30.13");
    QVERIFY(camera.waitForNewConnection(3000));
    QTcpSocket *peer = camera.nextPendingConnection();
    QCOMPARE(cameraControlsEnabled(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), 2000);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QCOMPARE(box->text(), StreamFailed);

    peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(cameraControlsEnabled(), 0, 3000);
    QVERIFY(box->isVisible());
    box->accept();
    boxes = new MessageBoxCatcher(this);
    QTest::qWait(300);
    QCOMPARE(boxes->count(), 0);
    QCOMPARE(cameraControlsEnabled(), 0);
    QCOMPARE(FakeVlc::livePlayers(), 0);
}

void TestProgram::toolBoxStaysOpen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape on the panel") << "escape";
    QTest::newRow("Escape in the address field") << "escape in field";
}

void TestProgram::toolBoxStaysOpen()
{
    QFETCH(QString, how);
    ToolBox *box = toolBox();
    QVERIFY(box->isVisible());

    if (how == "close") {
        QVERIFY(!box->close());
    } else {
        QWidget *target = how == "escape" ? static_cast<QWidget *>(box) : control("ipEdit");
        QTest::keyClick(target, Qt::Key_Escape);
    }
    QCoreApplication::processEvents();
    QVERIFY(box->isVisible());
    QCOMPARE(box->result(), 0);
}

void TestProgram::calibrationSheet_data()
{
    QTest::addColumn<QString>("sheet");
    // How the desktop takes it: "viewer" shows it; "fails": the opener starts, finds no viewer
    // and fails a second later; "absent": the desktop refuses at once; "real": the desktop's
    // own xdg-open with no program for PDF files.
    QTest::addColumn<QString>("desktop");
    // "here" for the working folder's sheet, "installed" for the copy beside the program.
    QTest::addColumn<QString>("opened");

    QTest::newRow("in the working folder") << "file"
                                           << "viewer"
                                           << "here";
    QTest::newRow("only the installed copy") << "none"
                                             << "viewer"
                                             << "installed";
    QTest::newRow("a folder of that name here") << "folder"
                                                << "viewer"
                                                << "installed";
    QTest::newRow("no viewer") << "file"
                               << "absent"
                               << "";
    QTest::newRow("opener finds no viewer") << "file"
                                            << "fails"
                                            << "";
    QTest::newRow("xdg-open without a PDF viewer") << "file"
                                                   << "real"
                                                   << "";
}

void TestProgram::calibrationSheet()
{
    QFETCH(QString, sheet);
    QFETCH(QString, desktop);
    QFETCH(QString, opened);

    const QString installed =
        ProgramFiles::installedCalibrationSheet(QCoreApplication::applicationDirPath());
    if (opened == "installed" && installed.isEmpty())
        QSKIP("the build made no calibration sheet beside the program");
#if defined(Q_OS_LINUX)
    if (desktop == "real") {
        if (QStandardPaths::findExecutable("xdg-open").isEmpty())
            QSKIP("xdg-open is not installed");
        for (const char *helper : {"run-mailcap", "mimeopen"}) {
            if (!QStandardPaths::findExecutable(helper).isEmpty())
                QSKIP("a generic opener is installed here; it may show the sheet");
        }
    }
#else
    if (desktop == "fails" || desktop == "real")
        QSKIP("the desktop's opener here is the platform's own");
#endif

    // Blanks, quotes and a dollar sign: the path must reach the viewer as it is.
    QTemporaryDir dir(QDir::tempPath() + "/sheet 'folder' $HOME-XXXXXX");
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("QUILLMERA_CALIBRATION.pdf");
    if (sheet == "file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    } else if (sheet == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("QUILLMERA_CALIBRATION.pdf"));
    }
    const QString expected = opened == "here" ? QFileInfo(path).canonicalFilePath() : installed;
    DesktopState restore;
    QVERIFY(QDir::setCurrent(dir.path()));

    // A handler whose method does not exist refuses, as a desktop without a PDF viewer does.
    UrlRecorder recorder;
#if defined(Q_OS_LINUX)
    // The desktop's opener is xdg-open: a stand-in on PATH, or the real one.
    std::unique_ptr<FakeOpener> opener;
    if (desktop == "viewer") {
        opener.reset(new FakeOpener(FakeOpener::Script, 0));
    } else if (desktop == "fails") {
        opener.reset(new FakeOpener(FakeOpener::Script, 3, 1000));
    } else if (desktop == "absent") {
        opener.reset(new FakeOpener(FakeOpener::Absent));
        QDesktopServices::setUrlHandler("file", &recorder, "noSuchViewer");
    } else {
        opener.reset(new FakeOpener(FakeOpener::Real));
        // A plain X desktop whose application folders are empty and that has no browser.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.path()));
        qputenv("BROWSER", "quillmera-no-such-browser");
    }
    QVERIFY(opener->isValid());
#else
    QDesktopServices::setUrlHandler("file", &recorder,
                                    desktop == "viewer" ? "open" : "noSuchViewer");
#endif
    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(control("openPdf"), Qt::LeftButton);
    const qint64 clickMs = clicked.elapsed();

    if (!opened.isEmpty()) {
#if defined(Q_OS_LINUX)
        QTRY_COMPARE_WITH_TIMEOUT(opener->calls().size(), 1, 5000);
        QCOMPARE(opener->calls().first(), QStringList{expected});
#else
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(QFileInfo(recorder.urls.first().toLocalFile()).canonicalFilePath(), expected);
#endif
        QTest::qWait(300);
        QCOMPARE(boxes->count(), 0);
    } else {
        // The opener's start does not hold the panel: the failure is told once it is known.
        // (A desktop that refuses at once answers inside the click, as Windows does.)
        if (desktop == "fails" || desktop == "real")
            QVERIFY2(clickMs < 800, qPrintable(QString("the click took %1 ms").arg(clickMs)));
        QTRY_COMPARE_WITH_TIMEOUT(boxes->count(), 1, 10000);
        QCOMPARE(boxes->boxes().first().title, Title);
        // The file is there: the message names the viewer, not the path, as what failed.
        QCOMPARE(boxes->boxes().first().text,
                 "Can not open QUILLMERA_CALIBRATION.pdf: the desktop found no program to show "
                 "it. Install a PDF viewer, or open the file yourself:\n" +
                     QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath()));
    }
}

void TestProgram::operatorSession()
{
    QTcpServer camera;
    QVERIFY(camera.listen(QHostAddress("127.0.30.10"), 5678));
    auto *ipEdit = control<QLineEdit>("ipEdit");
    ipEdit->clear();
    QTest::keyClicks(ipEdit, "127.0.30.10");

    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QVERIFY(camera.waitForNewConnection(3000));
    QTcpSocket *peer = camera.nextPendingConnection();
    QCOMPARE(cameraControlsEnabled(), 1);
    QVERIFY(othersEnabled());
    QCOMPARE(vlcCalls().first(), QStringLiteral("media_new_location rtsp://127.0.30.10/1"));
    QCOMPARE(FakeVlc::livePlayers(), 1);

    struct Press
    {
        QString button;
        QByteArray frames;
    };
    const QVector<Press> presses = {
        {"homeBtn", QByteArray::fromHex("81 01 06 04 FF")},
        {"plusBtn", QByteArray::fromHex("81 01 04 07 23 FF 81 01 04 07 00 FF")},
        {"minusBtn", QByteArray::fromHex("81 01 04 07 33 FF 81 01 04 07 00 FF")},
        {"calibrateBtn", QByteArray::fromHex("81 0A 01 03 12 FF")},
    };
    for (const Press &press : presses) {
        QWidget *button = control(press.button);
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(readPeer(peer, press.frames.size() + 1, 300).toHex(' '), press.frames.toHex(' '));
    }
    // A camera that answers nothing: Calibrate stays as it was, ready for another press.
    QVERIFY(control("calibrateBtn")->isEnabled());
    QCOMPARE(control<QPushButton>("calibrateBtn")->text(), QStringLiteral("Calibrate"));

    // Holding a zoom button: the start frame at once, the stop frame only on release.
    QTest::mousePress(control("plusBtn"), Qt::LeftButton);
    QCOMPARE(readPeer(peer, 7, 300).toHex(' '), QByteArray("81 01 04 07 23 ff"));
    QTest::mouseRelease(control("plusBtn"), Qt::LeftButton);
    QCOMPARE(readPeer(peer, 7, 300).toHex(' '), QByteArray("81 01 04 07 00 ff"));

    // Connect again while connected: down first (old player stopped), then up again.
    FakeVlc::reset();
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QVERIFY(camera.waitForNewConnection(3000));
    QTcpSocket *second = camera.nextPendingConnection();
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), StopCalls + startCalls(), 5000);
    QCOMPARE(FakeVlc::livePlayers(), 1);
    QCOMPARE(cameraControlsEnabled(), 1);

    FakeVlc::reset();
    QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
    QCOMPARE(cameraControlsEnabled(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(vlcCalls(), StopCalls, 5000);
    QVERIFY(othersEnabled());
    QVERIFY(second->state() == QAbstractSocket::UnconnectedState ||
            second->waitForDisconnected(3000));

    // An empty address is tried as it is and reported.
    ipEdit->clear();
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes->count(), 1, 2000);
    QVERIFY(boxes->boxes().first().text.startsWith("Can not connect to the specific camera. "));
    QCOMPARE(cameraControlsEnabled(), 0);
}

void TestProgram::linkDropWhileZooming()
{
    QTcpServer camera;
    QVERIFY(camera.listen(QHostAddress("127.0.30.11"), 5678));
    link()->connectToCamera("127.0.30.11");
    QVERIFY(camera.waitForNewConnection(3000));
    QTcpSocket *peer = camera.nextPendingConnection();
    QCOMPARE(cameraControlsEnabled(), 1);

    QTest::mousePress(control("plusBtn"), Qt::LeftButton);
    QCOMPARE(readPeer(peer, 6).toHex(' '), QByteArray("81 01 04 07 23 ff"));
    peer->close();
    // The drop disables the controls; the held button's release goes to a closed link.
    QTRY_COMPARE_WITH_TIMEOUT(cameraControlsEnabled(), 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(FakeVlc::livePlayers(), 0, 5000);
    QTest::mouseRelease(control("plusBtn"), Qt::LeftButton);
    QCOMPARE(boxes->count(), 0);
}

int main(int argc, char *argv[])
{
#if defined(Q_OS_LINUX)
    QString error;
    if (!LoopbackNamespace::enter(&error)) {
        fprintf(stderr, "tst_program: %s\n", qPrintable(error));
        return 1;
    }
#endif
    AssetBundle assets;
    CaliApp app(argc, argv);
    TestProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
