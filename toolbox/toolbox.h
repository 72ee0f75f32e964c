#ifndef TOOLBOX_H
#define TOOLBOX_H

#include <QByteArray>
#include <QDialog>
#include <QMargins>

class QScreen;
class SheetViewer;

namespace Ui {
class ToolBox;
}

// The operator's panel: camera address, camera buttons, the procedure and the calibration
// sheet. Its camera buttons are enabled only while the control link is up, and those that drive
// the camera only while the address field names the camera the link is up to.
class ToolBox : public QDialog
{
    Q_OBJECT

public:
    explicit ToolBox(QWidget *parent = nullptr);
    ~ToolBox() override;

    void setControlsEnabled(bool on);
    void showMessage(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onConnectBtnClicked();
    void onHomeBtnClicked();
    void onZoomInBtnClicked();
    void onZoomOutBtnClicked();
    void onZoomInBtnReleased();
    void onZoomOutBtnReleased();
    void onCalibrateBtnClicked();
    void onDisconnectBtnClicked();
    void onOpenPDFClicked();
    void onCalibrationStarted();
    void onCalibrationEnded();
    void onCalibrationRefused(const QByteArray &reply);
    void onSheetViewerFailed(const QString &path);
    void onFormChanged();
    void onAddressEdited();

private:
    void fitProcedure();
    int formHeight() const;
    QScreen *currentScreen() const;
    void fitToScreen();
    void fitSize();
    void keepOnScreen();
    void updateScrolling();
    QMargins frameExtents() const;
    void followLink();
    bool fieldNamesCamera() const;
    void showControls();
    void showCalibrationState();
    bool calibrateFocusParked() const;

    Ui::ToolBox *ui;
    SheetViewer *sheetViewer;
    QMargins fittedFrame;
    bool controlsOn;
    bool calibrating;
};

#endif // TOOLBOX_H
