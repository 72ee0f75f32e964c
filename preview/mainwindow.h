#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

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

private:
    void placeToolBox();

    Ui::MainWindow *ui;
    ToolBox *toolBox;
    bool isPlaying;
    libvlc_instance_t *vlcInstance;
    libvlc_media_player_t *mediaPlayer;
    libvlc_media_t *media;
};

#endif // MAINWINDOW_H
