#include "toolbox.h"

#include "caliapp.h"
#include "messagequeue.h"
#include "programfiles.h"
#include "ptzsocket.h"
#include "sheetviewer.h"
#include "ui_toolbox.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

namespace {
const char SheetPath[] = "./QUILLMERA_CALIBRATION.pdf";
const char MessageTitle[] = "Quillmera Camera Recalibration Tool";
// The form's fixed width.
const int FormWidth = 290;

PTZSocket *link()
{
    return CaliApp::instance()->ptzSocket();
}

// Why the camera refused, in the operator's words, from its error reply 90 6y EE FF.
QString refusalReason(const QByteArray &reply)
{
    const int code = reply.size() > 2 ? static_cast<unsigned char>(reply.at(2)) : -1;
    switch (code) {
    case 0x41:
        return QStringLiteral("it cannot carry out the command in its present state (command "
                              "not executable). Wait until it is ready (a calibration may "
                              "still be running), then press Calibrate again.");
    case 0x02:
        return QStringLiteral("it did not understand the command (syntax error). This camera "
                              "may not support the focus calibration.");
    case 0x03:
        return QStringLiteral("it is still busy with earlier commands (command buffer full). "
                              "Wait a moment, then press Calibrate again.");
    case 0x04:
        return QStringLiteral("the calibration was cancelled before it finished (command "
                              "cancelled).");
    case 0x05:
        return QStringLiteral("it had no command socket for it (no socket).");
    default:
        return QStringLiteral("it reported an error (code %1).")
            .arg(QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper());
    }
}
} // namespace

ToolBox::ToolBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ToolBox)
    , sheetViewer(new SheetViewer(this))
    , controlsOn(false)
    , calibrating(false)
{
    ui->setupUi(this);
    fitProcedure();
    ui->scrollAreaWidgetContents->installEventFilter(this);
    setControlsEnabled(false);
    // Typing the camera's address is the first thing to do; the field has the keyboard as soon
    // as the panel is active.
    ui->ipEdit->setFocus();

    connect(ui->connectBtn, SIGNAL(clicked(bool)), this, SLOT(onConnectBtnClicked()));
    connect(ui->homeBtn, SIGNAL(clicked(bool)), this, SLOT(onHomeBtnClicked()));
    connect(ui->plusBtn, SIGNAL(pressed()), this, SLOT(onZoomInBtnClicked()));
    connect(ui->plusBtn, SIGNAL(released()), this, SLOT(onZoomInBtnReleased()));
    connect(ui->minusBtn, SIGNAL(pressed()), this, SLOT(onZoomOutBtnClicked()));
    connect(ui->minusBtn, SIGNAL(released()), this, SLOT(onZoomOutBtnReleased()));
    connect(ui->calibrateBtn, SIGNAL(clicked(bool)), this, SLOT(onCalibrateBtnClicked()));
    connect(ui->disconnectBtn, SIGNAL(clicked(bool)), this, SLOT(onDisconnectBtnClicked()));
    connect(ui->openPdf, SIGNAL(clicked()), this, SLOT(onOpenPDFClicked()));
    connect(ui->ipEdit, SIGNAL(textChanged(QString)), this, SLOT(onAddressEdited()));
    connect(sheetViewer, SIGNAL(failed(QString)), this, SLOT(onSheetViewerFailed(QString)));
}

ToolBox::~ToolBox()
{
    delete ui;
}

void ToolBox::fitProcedure()
{
    // The form's height suits the reference desktop's font; with a larger one the last steps
    // of the procedure and the buttons below them would be cut off at the fixed width.
    ensurePolished();
    const int needed = formHeight();
    if (needed > height())
        resize(width(), needed);
}

int ToolBox::formHeight() const
{
    // The scroll area shows its bar below the form's minimum height too, which word-wrapped
    // labels reckon at a narrower width than the form's.
    return qMax(ui->verticalLayout->totalHeightForWidth(FormWidth),
                ui->verticalLayout->totalMinimumSize().height());
}

QScreen *ToolBox::currentScreen() const
{
    QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen && windowHandle())
        screen = windowHandle()->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

void ToolBox::fitToScreen()
{
    fitSize();
    keepOnScreen();
}

void ToolBox::fitSize()
{
    // A scaled or small screen may not hold the whole form: the panel is never higher than the
    // screen's work area, and what does not fit scrolls, the bar beside the form rather than
    // over it.
    const QScreen *screen = currentScreen();
    if (!screen)
        return;
    fittedFrame = frameExtents();
    const int room =
        qMax(0, screen->availableGeometry().height() - fittedFrame.top() - fittedFrame.bottom());
    resize(width(), qMin(qMax(height(), formHeight()), room));
    updateScrolling();
}

void ToolBox::updateScrolling()
{
    // Decided here rather than by the scroll area: once its bar shows, the narrower form needs
    // more height, and the bar would stay where the form fits.
    const bool scrolls = height() < formHeight();
    ui->scrollArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                       : Qt::ScrollBarAlwaysOff);
    const int width =
        FormWidth + (scrolls ? ui->scrollArea->verticalScrollBar()->sizeHint().width() : 0);
    if (minimumWidth() != width || maximumWidth() != width) {
        setMinimumWidth(width);
        setMaximumWidth(width);
    }
}

void ToolBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    updateScrolling();
    // Seen under Wine: the form resized with the panel, its layout left at the old height.
    ui->verticalLayout->invalidate();
    ui->verticalLayout->activate();
}

void ToolBox::keepOnScreen()
{
    const QScreen *screen = currentScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect now = frameGeometry();
    const int x = qMax(area.left(), qMin(now.left(), area.right() + 1 - now.width()));
    const int y = qMax(area.top(), qMin(now.top(), area.bottom() + 1 - now.height()));
    if (QPoint(x, y) != now.topLeft())
        move(x, y);
}

bool ToolBox::eventFilter(QObject *watched, QEvent *event)
{
    // The form grows after it is shown when the desktop's font changes: the panel follows once
    // the form's layout has taken the change.
    if (watched == ui->scrollAreaWidgetContents && event->type() == QEvent::LayoutRequest &&
        isVisible())
        QMetaObject::invokeMethod(this, "onFormChanged", Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void ToolBox::onFormChanged()
{
    // It grows as far as the screen allows, and moves only if it then reaches past it.
    const QSize before = size();
    fitSize();
    if (size() != before)
        keepOnScreen();
}

void ToolBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitToScreen();
}

void ToolBox::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    // The window manager's frame is known only once it has framed the panel: fit again then,
    // and leave later moves to the operator.
    if (isVisible() && frameExtents() != fittedFrame)
        fitToScreen();
}

QMargins ToolBox::frameExtents() const
{
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

void ToolBox::setControlsEnabled(bool on)
{
    controlsOn = on;
    if (on) {
        followLink();
        // A link brought up by other means than Connect: the field names the camera the
        // buttons drive all the same.
        if (const PTZSocket *camera = link()) {
            if (ui->ipEdit->text() != camera->cameraIp())
                ui->ipEdit->setText(camera->cameraIp());
        }
    } else {
        calibrating = false;
    }
    showControls();
}

bool ToolBox::fieldNamesCamera() const
{
    const PTZSocket *camera = link();
    return camera && ui->ipEdit->text() == camera->cameraIp();
}

void ToolBox::showControls()
{
    // While the field names another camera than the one the link is up to, the buttons that
    // drive a camera wait for Connect: they would drive the one the operator no longer names.
    // Disconnect ends the link that is up, whatever the field says.
    const bool drives = controlsOn && fieldNamesCamera();
    ui->disconnectBtn->setEnabled(controlsOn);
    ui->homeBtn->setEnabled(drives);
    showCalibrationState();
    ui->plusBtn->setEnabled(drives);
    ui->minusBtn->setEnabled(drives);
}

void ToolBox::onAddressEdited()
{
    if (controlsOn)
        showControls();
}

void ToolBox::followLink()
{
    // The link is made after the panel; it exists by the time it first comes up.
    PTZSocket *camera = link();
    if (!camera)
        return;
    connect(camera, SIGNAL(calibrationStarted()), this, SLOT(onCalibrationStarted()),
            Qt::UniqueConnection);
    connect(camera, SIGNAL(calibrationEnded()), this, SLOT(onCalibrationEnded()),
            Qt::UniqueConnection);
    // Queued: the message box's own event loop must not run inside the link's read of the
    // camera's replies.
    connect(camera, SIGNAL(calibrationRefused(QByteArray)), this,
            SLOT(onCalibrationRefused(QByteArray)),
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void ToolBox::showCalibrationState()
{
    // A running calibration takes no second press; the button says why it is unavailable.
    const bool available = controlsOn && !calibrating && fieldNamesCamera();
    // Qt hands the focus of a control it disables to the next one, Disconnect: a second Space
    // would end the link in the middle of the calibration. The focus waits just before
    // Calibrate instead (one Tab reaches Disconnect) and returns to it with the button.
    if (!available && focusWidget() == ui->calibrateBtn)
        ui->label_2->setFocus(Qt::OtherFocusReason);
    ui->calibrateBtn->setEnabled(available);
    ui->calibrateBtn->setText(calibrating ? tr("Calibrating\xe2\x80\xa6") : tr("Calibrate"));
    if (available && calibrateFocusParked())
        ui->calibrateBtn->setFocus(Qt::OtherFocusReason);
}

bool ToolBox::calibrateFocusParked() const
{
    // The procedure's text never takes the focus otherwise.
    return focusWidget() == ui->label_2;
}

void ToolBox::showMessage(const QString &text)
{
    CaliApp::instance()->messageQueue()->show(QString::fromLatin1(MessageTitle), text);
}

void ToolBox::closeEvent(QCloseEvent *event)
{
    // The panel is the operator's only control; it lives as long as the main window.
    event->ignore();
}

void ToolBox::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject the dialog and hide the panel with nothing to bring it back.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Where Calibrate's focus waits, Return would press the dialog's default button (Connect,
    // which reconnects): the keys that pressed Calibrate do nothing there.
    if (calibrateFocusParked() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ToolBox::onConnectBtnClicked()
{
    link()->connectToCamera(ui->ipEdit->text());
}

void ToolBox::onHomeBtnClicked()
{
    link()->sendHome();
}

void ToolBox::onZoomInBtnClicked()
{
    link()->sendZoomIn();
}

void ToolBox::onZoomOutBtnClicked()
{
    link()->sendZoomOut();
}

void ToolBox::onZoomInBtnReleased()
{
    link()->sendZoomStop();
}

void ToolBox::onZoomOutBtnReleased()
{
    link()->sendZoomStop();
}

void ToolBox::onCalibrateBtnClicked()
{
    link()->sendFocusCalibration();
}

void ToolBox::onCalibrationStarted()
{
    calibrating = true;
    showCalibrationState();
}

void ToolBox::onCalibrationEnded()
{
    calibrating = false;
    showCalibrationState();
}

void ToolBox::onCalibrationRefused(const QByteArray &reply)
{
    showMessage(QStringLiteral("The camera did not run the focus calibration: %1\n\nThe "
                               "camera's reply: %2")
                    .arg(refusalReason(reply), QString::fromLatin1(reply.toHex(' ').toUpper())));
}

void ToolBox::onDisconnectBtnClicked()
{
    link()->disconnectFromCamera();
}

void ToolBox::onOpenPDFClicked()
{
    // The working folder's sheet comes first; a program started from a menu or from another
    // folder has none there and opens the one installed with it. The desktop reports success
    // for a missing file on some systems (the viewer starts and fails later), so the operator
    // would see nothing: the file is checked first.
    const QFileInfo local(QString::fromLatin1(SheetPath));
    const QString sheet =
        local.isFile()
            ? local.canonicalFilePath()
            : ProgramFiles::installedCalibrationSheet(QCoreApplication::applicationDirPath());
    if (sheet.isEmpty()) {
        showMessage(QStringLiteral("Can not open QUILLMERA_CALIBRATION.pdf. Check the file path"));
        return;
    }
    sheetViewer->open(sheet);
}

void ToolBox::onSheetViewerFailed(const QString &path)
{
    showMessage(QStringLiteral("Can not open QUILLMERA_CALIBRATION.pdf: the desktop found no "
                               "program to show it. Install a PDF viewer, or open the file "
                               "yourself:\n%1")
                    .arg(QDir::toNativeSeparators(path)));
}
