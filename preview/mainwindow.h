#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <atomic>

struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;

class PlayerStop;
class ToolBox;

namespace Ui {
class MainWindow;
}

// The primary window: shows the camera's live stream while the control link is up and owns
// the operator's tool box.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void setCameraConnected(bool connected);
    void startStream();
    void stopStream();
    void showMessage(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeToolBox();
    void showToolBox();
    void watchPlayer(libvlc_media_player_t *player, bool on);
    bool finishStop(int timeoutMs);
    void onInputEnded(unsigned stream);
    static void onPlayerEvent(const libvlc_event_t *event, void *window);

    Ui::MainWindow *ui;
    ToolBox *toolBox;
    bool isPlaying;
    libvlc_instance_t *vlcInstance;
    libvlc_media_player_t *mediaPlayer;
    libvlc_media_t *media;
    // Counts the players started, so that an end reported by one that is already gone is
    // told apart from the current one's. Written on the GUI thread while no player reports.
    std::atomic<unsigned> streamNumber;
    bool toolBoxShown;
    // The last player handed off to be stopped, until it is; never more than one, as a new
    // player is only made once the old one has let go of the frame.
    PlayerStop *pendingStop;
};

#endif // MAINWINDOW_H
