#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <atomic>

struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;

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
    void watchPlayer(bool on);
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
};

#endif // MAINWINDOW_H
