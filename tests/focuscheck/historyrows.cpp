/*
 * Turns a comma-separated file with CRLF line ends into one map per record, keyed by the fields of
 * its first line; a file that is empty or cannot be opened gives no rows.
 */
#include "historyrows.h"

#include <QFile>
#include <QStringList>

namespace HistoryRows {

QVector<QMap<QString, QString>> read(const QString &path)
{
    QFile file(path);
    QVector<QMap<QString, QString>> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return rows;
    const QStringList header = lines.first().split(QLatin1Char(','));
    for (const QString &line : lines.mid(1)) {
        const QStringList values = line.split(QLatin1Char(','));
        QMap<QString, QString> row;
        // value(i) gives an empty string past the end, so a short line still has every column;
        // surplus values are dropped.
        for (int i = 0; i < header.size(); ++i)
            row.insert(header.at(i), values.value(i));
        rows << row;
    }
    return rows;
}

} // namespace HistoryRows
