#include "toolbox.h"

#include "caliapp.h"
#include "programfiles.h"
#include "ptzsocket.h"
#include "ui_toolbox.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QUrl>

namespace {
const char SheetPath[] = "./QUILLMERA_CALIBRATION.pdf";
const char MessageTitle[] = "Quillmera Camera Recalibration Tool";

PTZSocket *link()
{
    return CaliApp::instance()->ptzSocket();
}
} // namespace

ToolBox::ToolBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ToolBox)
{
    ui->setupUi(this);
    fitProcedure();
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
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void ToolBox::setControlsEnabled(bool on)
{
    ui->disconnectBtn->setEnabled(on);
    ui->homeBtn->setEnabled(on);
    ui->calibrateBtn->setEnabled(on);
    ui->plusBtn->setEnabled(on);
    ui->minusBtn->setEnabled(on);
}

void ToolBox::showMessage(const QString &text)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromLatin1(MessageTitle));
    box.setText(text);
    box.exec();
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
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(sheet)))
        showMessage(QStringLiteral("Can not open QUILLMERA_CALIBRATION.pdf: the desktop found no "
                                   "program to show it. Install a PDF viewer, or open the file "
                                   "yourself:\n%1")
                        .arg(QDir::toNativeSeparators(sheet)));
}
