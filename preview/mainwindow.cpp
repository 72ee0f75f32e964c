#include "mainwindow.h"

#include "caliapp.h"
#include "messagequeue.h"
#include "playerstop.h"
#include "ptzsocket.h"
#include "streamaddress.h"
#include "toolbox.h"
#include "ui_mainwindow.h"
#include "videoengine.h"
#include "videoplayer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

const char StreamFailedText[] = "Can not open your live stream.";
const char MessageTitle[] = "Quillmera Camera Recalibration Tool";

// At the program's end, with its windows gone, a stop still running gets this long to end
// cleanly; one that takes longer is left to the process's end with its player and engine.
const int ExitStopWaitMs = 5000;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , toolBox(nullptr)
    , engine(nullptr)
    , player(nullptr)
    , stopping(nullptr)
    , wantsStream(false)
    , toolBoxShown(false)
{
    ui->setupUi(this);

    engine = new VideoEngine;
    if (!engine->instance()) {
        // Without a video engine the tool is useless: it ends once the operator has read why,
        // and says so in the exit status.
        CaliApp::instance()->messageQueue()->show(QString::fromLatin1(MessageTitle),
                                                  QString::fromLatin1(StreamFailedText),
                                                  [] { QCoreApplication::exit(1); });
    }

    toolBox = new ToolBox(this);
    toolBox->setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint);
    placeToolBox();
    // Shown once the main window is on screen (showToolBox()): window managers keep a dialog
    // above its parent only when the parent was mapped first.
}

MainWindow::~MainWindow()
{
    wantsStream = false;
    stopStream();
    // The one wait of the program, after its event loop: a stop's window teardown may need
    // this thread's messages (Windows).
    PlayerStop::finishAll(ExitStopWaitMs);
    delete stopping;
    delete engine;
    delete ui;
}

void MainWindow::placeToolBox()
{
    // Where the top-left corner of a screen-centred main window would be.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QPoint screenCentre = screen ? screen->geometry().center() : QPoint();
    toolBox->move(screenCentre - geometry().center());
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The native window exists from here on; its first exposure means it is mapped.
    if (!toolBoxShown && windowHandle())
        windowHandle()->installEventFilter(this);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // The program ends with its main window: the panel goes with it at once, whatever is
    // left to do before the process ends.
    if (event->isAccepted())
        toolBox->hide();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // An exposure may still arrive after the window was closed again.
    if (watched == windowHandle() && event->type() == QEvent::Expose && !toolBoxShown &&
        isVisible() && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        showToolBox();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showToolBox()
{
    toolBoxShown = true;
    toolBox->show();
    // The operator's first act is typing the camera's address: the panel takes the keyboard.
    toolBox->activateWindow();
}

void MainWindow::setCameraConnected(bool connected)
{
    stopStream();
    wantsStream = false;
    if (connected)
        startStream();
    toolBox->setControlsEnabled(connected);
}

void MainWindow::startStream()
{
    wantsStream = true;
    // Playing already; or two players would fight over the frame and the decoder: the next one
    // starts when the stop reports its end.
    if (player || stopping)
        return;

    auto *next = new VideoPlayer(
        engine, StreamAddress::forCamera(CaliApp::instance()->ptzSocket()->cameraIp()), this);
    if (next->isValid()) {
        next->showIn(ui->previewFrame);
        connect(next, &VideoPlayer::ended, this, &MainWindow::onStreamEnded);
        if (next->play()) {
            player = next;
            return;
        }
    }
    delete next;
    wantsStream = false;
    showMessage(QString::fromLatin1(StreamFailedText));
}

void MainWindow::stopStream()
{
    if (!player)
        return;
    stopping = player;
    player = nullptr;
    connect(stopping, &VideoPlayer::stopped, this, &MainWindow::onStreamStopped);
    stopping->stop();
}

void MainWindow::onStreamEnded(unsigned)
{
    // The camera's stream ended or failed while the link is up. Its last picture would pass
    // for live: the frame turns black and stays so until the next connection. (Only the
    // current player reports: one stopped or replaced drops its old news itself.)
    stopStream();
    wantsStream = false;
}

void MainWindow::onStreamStopped(unsigned stream)
{
    if (!stopping || stream != stopping->number())
        return;
    stopping->deleteLater();
    stopping = nullptr;
    // The link is up now (a link that went down meanwhile cleared the wish).
    if (wantsStream)
        startStream();
}

void MainWindow::showMessage(const QString &text)
{
    CaliApp::instance()->messageQueue()->show(QString::fromLatin1(MessageTitle), text);
}
