#ifndef HISTORYROWS_H
#define HISTORYROWS_H

#include <QMap>
#include <QString>
#include <QVector>

// The rows of a focus-history.csv as a script reads them, each by its columns' names; for
// records whose cameras' names hold no comma or quote (a plain split reads them).
namespace HistoryRows {

QVector<QMap<QString, QString>> read(const QString &path);

} // namespace HistoryRows

#endif // HISTORYROWS_H
