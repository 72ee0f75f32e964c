/*
 * Shows the recorded checks in a list and turns a chosen one into a PDF report. A reload fills
 * m_checks and the list in the same order, and the buttons then find their check by row number
 * alone. Opening writes the report into the record's own folder and hands it to the desktop's PDF
 * program, while saving asks for a path first. Both end in saveReport, which joins the check with
 * its two snapshots.
 */
#include "historydialog.h"

#include "checkreport.h"
#include "figuretext.h"
#include "focuswindow.h"
#include "ui_historydialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A figure that is not valid shows as a dash, so that it cannot be read as a measured value.
QString figureCell(const CheckFigure &figure)
{
    return figure.valid ? FigureText::withUncertainty(figure.mtf50, figure.uncertainty)
                        : QStringLiteral("\u2014");
}

} // namespace

HistoryDialog::HistoryDialog(const FocusHistory &history, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::HistoryDialog)
    , m_history(history)
{
    ui->setupUi(this);
    connect(ui->openBtn, &QPushButton::clicked, this, &HistoryDialog::onOpenBtnClicked);
    connect(ui->saveBtn, &QPushButton::clicked, this, &HistoryDialog::onSaveBtnClicked);
    connect(ui->closeBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->checkList, &QTreeWidget::itemSelectionChanged, this, &HistoryDialog::updateButtons);
    // Activating a row does the same as the open button; the slot ignores the signal's item and
    // uses the list's current one.
    connect(ui->checkList, &QTreeWidget::itemActivated, this, &HistoryDialog::onOpenBtnClicked);
    reload();
}

HistoryDialog::~HistoryDialog()
{
    delete ui;
}

void HistoryDialog::reload()
{
    QString error;
    const QVector<RecordedCheck> checks = m_history.read(&error);
    m_checks.clear();
    // Copied back to front: of three checks read, index 2 becomes row 0. Row i of the list must
    // stay m_checks[i], so sorting or filtering the list alone would make the buttons act on the
    // wrong check.
    for (int i = checks.size() - 1; i >= 0; --i)
        m_checks << checks.at(i);
    ui->checkList->clear();
    for (const RecordedCheck &check : qAsConst(m_checks)) {
        const FocusComparison comparison = check.comparison();
        auto *item = new QTreeWidgetItem(ui->checkList);
        item->setText(0, check.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(1, check.camera);
        item->setText(2, figureCell(check.before));
        item->setText(3, figureCell(check.after));
        item->setText(4, comparison.isValid() ? comparison.changeText() : QString());
        item->setText(5, check.verdict());
        item->setText(6, check.calibration);
    }
    for (int c = 0; c < ui->checkList->columnCount(); ++c)
        ui->checkList->resizeColumnToContents(c);
    if (!m_checks.isEmpty())
        ui->checkList->setCurrentItem(ui->checkList->topLevelItem(0));
    // The count replaces %n inside tr(), then arg() fills in the path. The error text passes both
    // values in one arg() call, so a percent sign in the path is not taken for a placeholder.
    ui->folderLabel->setText(
        error.isEmpty()
            ? tr("%n check(s) in %1", nullptr, m_checks.size())
                  .arg(QDir::toNativeSeparators(m_history.csvPath()))
            : tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(m_history.csvPath()), error));
    // Called directly as well, since an empty record selects nothing and the buttons must still be
    // switched off.
    updateButtons();
}

int HistoryDialog::selectedRow() const
{
    // Without a current item the result is -1, which updateButtons, writeReport and
    // onSaveBtnClicked each treat as no check.
    QTreeWidgetItem *item = ui->checkList->currentItem();
    return item ? ui->checkList->indexOfTopLevelItem(item) : -1;
}

void HistoryDialog::updateButtons()
{
    const bool any = selectedRow() >= 0;
    ui->openBtn->setEnabled(any);
    ui->saveBtn->setEnabled(any);
}

QString HistoryDialog::reportFileName(const RecordedCheck &check)
{
    // A whole run of other characters becomes one underscore: "Lab cam #2" gives "Lab_cam_2".
    // Slashes and colons of a URL therefore never reach the file name, and the camera's part is
    // cut at 60 characters.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString camera = check.camera;
    camera.replace(unsafe, QStringLiteral("_"));
    return QStringLiteral("focus-report-%1-%2.pdf")
        .arg(camera.left(60), check.started.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

bool HistoryDialog::saveReport(const FocusHistory &history, const RecordedCheck &check,
                               const QString &path, QString *error)
{
    // A snapshot that cannot be loaded gives a null QImage, which is passed on as it is; success
    // depends on CheckReport::write alone.
    const QImage before(history.snapshotPath(check, FocusHistory::Snapshot::Before));
    const QImage after(history.snapshotPath(check, FocusHistory::Snapshot::After));
    return CheckReport::write(check, before, after, path, error);
}

QString HistoryDialog::writeReport(int row)
{
    if (row < 0 || row >= m_checks.size())
        return QString();
    const QString folder = QDir(m_history.folder()).filePath(QStringLiteral("reports"));
    QDir().mkpath(folder);
    // The name depends only on the check's camera and start time, so opening a check again writes
    // to the same path.
    const QString path = QDir(folder).filePath(reportFileName(m_checks.at(row)));
    QString error;
    if (!saveReport(m_history, m_checks.at(row), path, &error)) {
        FocusWindow::showMessage(error);
        return QString();
    }
    return path;
}

void HistoryDialog::onOpenBtnClicked()
{
    // A failed write has already shown its reason, so an empty path ends here without a second
    // message.
    const QString path = writeReport(selectedRow());
    if (path.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        FocusWindow::showMessage(
            tr("There is no program for PDF files on this desktop. The report is in %1.")
                .arg(QDir::toNativeSeparators(path)));
}

void HistoryDialog::onSaveBtnClicked()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Report"), QDir(QDir::homePath()).filePath(reportFileName(m_checks.at(row))),
        tr("PDF files (*.pdf)"));
    // The path is empty when the user cancels the file dialog.
    if (path.isEmpty())
        return;
    QString error;
    if (!saveReport(m_history, m_checks.at(row), path, &error))
        FocusWindow::showMessage(error);
}
