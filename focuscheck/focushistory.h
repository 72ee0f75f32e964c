#ifndef FOCUSHISTORY_H
#define FOCUSHISTORY_H

#include "recordedcheck.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

// The record of every check: focus-history.csv in the program's data folder, one row per
// check, and beside it a snapshot of the picture with its regions before and after each.
// The window and the command line may write at once: a row goes in whole, under a lock.
class FocusHistory
{
public:
    enum class Snapshot { Before, After };

    // The program's data folder (QStandardPaths::AppDataLocation) unless another is given.
    explicit FocusHistory(const QString &folder = QString());

    QString folder() const { return m_folder; }
    QString csvPath() const;
    // The file's columns, in their order.
    static QStringList columns();

    // Saves the snapshots (a null picture: none) and then appends the row; false with the
    // reason when the record cannot be written.
    bool append(const RecordedCheck &check, const QImage &before, const QImage &after,
                QString *error = nullptr) const;
    // Every row, oldest first, as the file has them.
    QVector<RecordedCheck> read(QString *error = nullptr) const;
    // Where a check's snapshot is (or goes).
    QString snapshotPath(const RecordedCheck &check, Snapshot which) const;

    // The row of a check, and its fields, as written.
    static QStringList fields(const RecordedCheck &check);
    static QString timeText(const QDateTime &time);
    // RFC 4180: one line of fields, quoted where they need it, with its line end.
    static QByteArray csvLine(const QStringList &fields);
    // The rows of a CSV text (quoted fields may hold commas, quotes and line breaks).
    static QVector<QStringList> parseCsv(const QByteArray &text);

private:
    QString m_folder;
};

#endif // FOCUSHISTORY_H
