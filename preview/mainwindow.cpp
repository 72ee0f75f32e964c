#include "mainwindow.h"

#include "caliapp.h"
#include "playerstop.h"
#include "ptzsocket.h"
#include "toolbox.h"
#include "ui_mainwindow.h"
#include "vlclog.h"
#include "vlcpluginpath.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#if defined(_MSC_VER)
// libvlc's headers use the POSIX ssize_t, which MSVC lacks.
#include <BaseTsd.h>
typedef SSIZE_T ssize_t;
#endif
#include <vlc/vlc.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const char StreamFailedText[] = "Can not open your live stream.";
const char MessageTitle[] = "Quillmera Camera Recalibration Tool";

// A player's stop takes tens of milliseconds, at worst about a second with an input waiting
// on a dead server. One that takes longer is left to finish on its own while the operator goes
// on; a new stream, and the end of the program, give it a while longer.
const int StopWaitMs = 2000;
const int StopGraceMs = 5000;

// rtsp://A/1 for the address exactly as typed; an IPv6 literal needs its brackets to be a
// valid address.
QString streamAddress(const QString &cameraIp)
{
    QString host = cameraIp;
    QHostAddress literal;
    if (literal.setAddress(cameraIp) && literal.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + cameraIp + QLatin1Char(']');
    return QStringLiteral("rtsp://") + host + QLatin1Char('/') + QString::number(1);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , toolBox(nullptr)
    , isPlaying(false)
    , vlcInstance(nullptr)
    , mediaPlayer(nullptr)
    , media(nullptr)
    , streamNumber(0)
    , toolBoxShown(false)
    , pendingStop(nullptr)
{
    ui->setupUi(this);

#if defined(__GLIBC__)
    // glibc gives each of libvlc's decoder threads an arena of its own and keeps the freed
    // pictures there, so every reconnection would leave megabytes behind.
    mallopt(M_ARENA_MAX, 2);
#endif
    VlcPluginPath::addBundledFolder();
    vlcInstance = libvlc_new(0, nullptr);
    if (vlcInstance) {
        VlcLog::attach(vlcInstance);
    } else {
        showMessage(QString::fromLatin1(StreamFailedText));
        // Without a video engine the tool is useless; end as soon as the event loop starts
        // (a quit before exec() would be ignored), and say so in the exit status.
        QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
    }

    mediaPlayer = nullptr;
    media = nullptr;

    toolBox = new ToolBox(this);
    toolBox->setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint);
    placeToolBox();
    // Shown once the main window is on screen (showToolBox()): window managers keep a dialog
    // above its parent only when the parent was mapped first.
}

MainWindow::~MainWindow()
{
    // A stop that never ends keeps its player, and with it the engine: both are left to the
    // end of the process rather than released under a thread still using them.
    if (finishStop(StopGraceMs) && vlcInstance)
        libvlc_release(vlcInstance);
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
    if (connected)
        startStream();
    toolBox->setControlsEnabled(connected);
}

void MainWindow::startStream()
{
    // Two players on one window would fight over it: the old one has to be gone first.
    if (!finishStop(StopGraceMs)) {
        showMessage(QString::fromLatin1(StreamFailedText));
        return;
    }
    // Messages handled while waiting may have started a stream already.
    if (mediaPlayer)
        return;

    const QString address = streamAddress(CaliApp::instance()->ptzSocket()->cameraIp());

    if (vlcInstance)
        media = libvlc_media_new_location(vlcInstance, address.toUtf8().constData());
    if (media)
        mediaPlayer = libvlc_media_player_new_from_media(media);

    if (mediaPlayer) {
        libvlc_media_release(media);
        media = nullptr;
#if defined(Q_OS_WIN)
        libvlc_media_player_set_hwnd(mediaPlayer,
                                     reinterpret_cast<void *>(ui->previewFrame->winId()));
#elif defined(Q_OS_DARWIN)
        libvlc_media_player_set_nsobject(mediaPlayer,
                                         reinterpret_cast<void *>(ui->previewFrame->winId()));
#else
        libvlc_media_player_set_xwindow(mediaPlayer, uint32_t(ui->previewFrame->winId()));
#endif
        ++streamNumber;
        watchPlayer(mediaPlayer, true);
        if (libvlc_media_player_play(mediaPlayer) != -1) {
            isPlaying = true;
            return;
        }
        watchPlayer(mediaPlayer, false);
        libvlc_media_player_release(mediaPlayer);
        mediaPlayer = nullptr;
    } else if (media) {
        libvlc_media_release(media);
        media = nullptr;
    }
    showMessage(QString::fromLatin1(StreamFailedText));
}

void MainWindow::stopStream()
{
    libvlc_media_player_t *player = isPlaying ? mediaPlayer : nullptr;
    // Idle from here on: whatever is handled while the player stops (a queued end of this
    // player, the link's own news) finds nothing playing.
    mediaPlayer = nullptr;
    isPlaying = false;
    if (!player)
        return;

    watchPlayer(player, false);
    // Off the GUI thread, which goes on handling the messages the video output's teardown
    // waits for.
    pendingStop = new PlayerStop(player);
    pendingStop->start();
    finishStop(StopWaitMs);
    // The video output leaves its last picture in the frame's window until it is painted
    // again; a frozen picture of a camera that is gone would mislead the operator.
    ui->previewFrame->repaint();
}

bool MainWindow::finishStop(int timeoutMs)
{
    PlayerStop::waitFor(pendingStop, timeoutMs);
    if (pendingStop && pendingStop->isDone()) {
        pendingStop->wait();
        delete pendingStop;
        pendingStop = nullptr;
#if defined(__GLIBC__)
        // Hand the stream's freed buffers back to the system rather than keep them for ever.
        malloc_trim(0);
#endif
    }
    return !pendingStop;
}

void MainWindow::watchPlayer(libvlc_media_player_t *player, bool on)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(player);
    for (const libvlc_event_type_t type :
         {libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError}) {
        if (on)
            libvlc_event_attach(events, type, &MainWindow::onPlayerEvent, this);
        else
            libvlc_event_detach(events, type, &MainWindow::onPlayerEvent, this);
    }
}

void MainWindow::onPlayerEvent(const libvlc_event_t *, void *window)
{
    // On one of libvlc's threads, which must not call back into the player: hand the news to
    // the GUI thread. libvlc reports under the lock that detaching takes, so the number read
    // here is the one of the player reporting.
    auto *self = static_cast<MainWindow *>(window);
    const unsigned stream = self->streamNumber.load();
    QMetaObject::invokeMethod(
        self, [self, stream] { self->onInputEnded(stream); }, Qt::QueuedConnection);
}

void MainWindow::onInputEnded(unsigned stream)
{
    // The camera stopped sending (or the input failed) while the link is up. Its last picture
    // would pass for live: end the player as a stop does, which paints the frame black. An
    // end reported by a player stopped or replaced meanwhile is old news.
    if (stream == streamNumber && isPlaying)
        stopStream();
}

void MainWindow::showMessage(const QString &text)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromLatin1(MessageTitle));
    box.setText(text);
    box.exec();
}
