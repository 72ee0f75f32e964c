#ifndef OPERATORDESK_H
#define OPERATORDESK_H

#include <QString>

class CameraSim;
class MainWindow;
class QFrame;
class QWidget;
class ToolBox;

// The running program as the operator meets it: the tool box's field and buttons and the
// preview frame, found by their object names.
class OperatorDesk
{
public:
    static MainWindow *mainWindow();
    static ToolBox *toolBox();
    static QWidget *control(const QString &name);
    static QFrame *previewFrame();

    // Moves the tool box beside the main window (it opens over the preview where no window
    // manager places windows), so that grabs of the preview show only the video; waits until
    // both are on screen.
    static void arrange();
    // Puts the text into ipEdit as the operator would: typed when it is short plain text,
    // pasted otherwise (control characters and 10 kB cannot be typed).
    static void enterAddress(const QString &text);
    // Clicks a button and returns how long the click took to return, in ms.
    static qint64 click(const QString &button);
    // 1 when all camera controls are enabled, 0 when all are disabled, -1 when they disagree.
    static int cameraControls();

    // A whole session against a good camera: connect, its picture in the preview, a home press
    // at the camera, disconnect, the frame black again. Empty when all went well, otherwise
    // what failed.
    static QString serveSession(CameraSim &camera);
    // What every case's counts must start after: a whole session (libvlc's and the X
    // server's one-time set-up) and a refused connect with its message box (the icon theme's
    // cache, opened once). Empty when both went as they should.
    static QString warmUp(CameraSim &good, const QString &refusingAddress);
    // Clicks the button and waits (3 s at most) until the camera has received the frame (hex
    // as in its log). Empty when it did, otherwise what the camera logged last.
    static QString pressReaches(CameraSim &camera, const QString &button, const QString &frame);
};

#endif // OPERATORDESK_H
