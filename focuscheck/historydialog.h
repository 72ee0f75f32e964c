#ifndef HISTORYDIALOG_H
#define HISTORYDIALOG_H

#include "focushistory.h"

#include <QDialog>
#include <QVector>

namespace Ui {
class HistoryDialog;
}

// The record's checks, newest first; each opens as its one-page report or is saved as one.
class HistoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HistoryDialog(const FocusHistory &history, QWidget *parent = nullptr);
    ~HistoryDialog() override;

    // Reads the record again.
    void reload();
    int checkCount() const { return m_checks.size(); }
    // The selected check's report, written into the record's reports folder; its path, or an
    // empty string (with the reason shown) when it cannot be written.
    QString writeReport(int row);
    // Writes a check's report to a path; false with the reason.
    static bool saveReport(const FocusHistory &history, const RecordedCheck &check,
                           const QString &path, QString *error);
    // "focus-report-CAMERA-WHEN.pdf".
    static QString reportFileName(const RecordedCheck &check);

private slots:
    void onOpenBtnClicked();
    void onSaveBtnClicked();
    void updateButtons();

private:
    int selectedRow() const;

    Ui::HistoryDialog *ui;
    FocusHistory m_history;
    QVector<RecordedCheck> m_checks; // newest first
};

#endif // HISTORYDIALOG_H
