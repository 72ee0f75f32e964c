#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

class ToolBox;
class VideoEngine;
class VideoPlayer;

namespace Ui {
class MainWindow;
}

// The primary window: shows the camera's live stream while the control link is up and owns
// the operator's tool box.
//
// The stream is Idle (no player), Playing, or Stopping: libvlc's stop runs off the GUI thread
// and reports its end, and nothing waits for it. The picture leaves the frame the moment a stop
// begins. A stream wanted meanwhile (the link came up again) starts once the stop has ended, if
// the link is still up then.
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
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeToolBox();
    void showToolBox();
    void onStreamEnded(unsigned stream);
    void onStreamStopped(unsigned stream);

    Ui::MainWindow *ui;
    ToolBox *toolBox;
    VideoEngine *engine;
    // The stream playing, and the one whose stop runs; never both, as a new player is only
    // made once the old one has let go of the engine's decoder and its window.
    VideoPlayer *player;
    VideoPlayer *stopping;
    // The link is up and its stream is to play: set by the link coming up, cleared by it going
    // down, by the stream's own end and by a failed start.
    bool wantsStream;
    bool toolBoxShown;
};

#endif // MAINWINDOW_H
