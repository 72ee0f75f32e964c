#include "mainwindow.h"

#include "caliapp.h"
#include "ptzsocket.h"
#include "toolbox.h"
#include "ui_mainwindow.h"
#include "vlcpluginpath.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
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
{
    ui->setupUi(this);

#if defined(__GLIBC__)
    // glibc gives each of libvlc's decoder threads an arena of its own and keeps the freed
    // pictures there, so every reconnection would leave megabytes behind.
    mallopt(M_ARENA_MAX, 2);
#endif
    VlcPluginPath::addBundledFolder();
    vlcInstance = libvlc_new(0, nullptr);
    if (!vlcInstance) {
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
    toolBox->show();
}

MainWindow::~MainWindow()
{
    if (vlcInstance)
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

void MainWindow::setCameraConnected(bool connected)
{
    stopStream();
    if (connected)
        startStream();
    toolBox->setControlsEnabled(connected);
}

void MainWindow::startStream()
{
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
        if (libvlc_media_player_play(mediaPlayer) != -1) {
            isPlaying = true;
            return;
        }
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
    if (isPlaying && mediaPlayer) {
        libvlc_media_player_stop(mediaPlayer);
        libvlc_media_player_release(mediaPlayer);
#if defined(__GLIBC__)
        // Hand the stream's freed buffers back to the system rather than keep them for ever.
        malloc_trim(0);
#endif
        // The video output leaves its last picture in the frame's window until it is painted
        // again; a frozen picture of a camera that is gone would mislead the operator.
        ui->previewFrame->repaint();
    }
    mediaPlayer = nullptr;
    isPlaying = false;
}

void MainWindow::showMessage(const QString &text)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromLatin1(MessageTitle));
    box.setText(text);
    box.exec();
}
