/*
 * Keeps finished checks as rows of a CSV file, with PNG snapshots in a folder beside it. Writing
 * goes from a check through fields() and csvLine() into the file; reading goes back through
 * parseCsv() and looks cells up by header name. append() saves the pictures before the row, so a
 * picture that cannot be written leaves no row behind. A snapshot's path is not stored but worked
 * out again from the check's start and camera.
 */
#include "focushistory.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace {

const char FileName[] = "focus-history.csv";
const char SnapshotFolder[] = "snapshots";
// A writer holds the lock for one row; one that died holding it leaves a stale lock, which
// QLockFile takes over.
const int LockTimeoutMs = 10000;

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

QString sizeText(const QSize &size)
{
    return size.isValid() ? QStringLiteral("%1x%2").arg(size.width()).arg(size.height())
                          : QString();
}

// The reverse of sizeText(): "1920x1080" gives 1920 by 1080. An empty cell splits into one part
// and gives an invalid size again.
QSize sizeOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return QSize();
    return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

} // namespace

FocusHistory::FocusHistory(const QString &folder)
    : m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                : folder)
{
}

QString FocusHistory::csvPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(FileName));
}

QStringList FocusHistory::columns()
{
    return {
        "camera",      "started",           "finished",       "before_mtf50", "before_uncertainty",
        "after_mtf50", "after_uncertainty", "change_percent", "verdict",      "calibration",
        "picture",     "lp_mm_before",      "lp_mm_after",    "paper",        "tone_curve"};
}

// ISO 8601 to the whole second, which read() parses back with Qt::ISODate. An invalid time becomes
// an empty cell and reads back as invalid.
QString FocusHistory::timeText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    // With the offset, also where it is zero, so that a row read elsewhere keeps its moment.
    const int offset = time.offsetFromUtc();
    // The sign is written apart and the parts are taken from the absolute offset, or hours and
    // minutes would each bring a minus of their own. An offset of -12600 s gives "-", 3 hours and
    // 30 minutes: "-03:30".
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
               .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
}

// The values stand in the order of columns(), and nothing but position ties them to the header, so
// the two lists must change together. Rows are also added below whatever header an existing file
// already has.
QStringList FocusHistory::fields(const RecordedCheck &check)
{
    const FocusComparison comparison = check.comparison();
    // A figure that was not read leaves its cells empty rather than 0; read() then finds no number
    // there and marks the figure as not valid.
    const auto figure = [](const CheckFigure &f, double value) {
        return f.valid ? number(value) : QString();
    };
    return {check.camera,
            timeText(check.started),
            timeText(check.finished),
            figure(check.before, check.before.mtf50),
            figure(check.before, check.before.uncertainty),
            figure(check.after, check.after.mtf50),
            figure(check.after, check.after.uncertainty),
            comparison.isValid() ? number(comparison.percent()) : QString(),
            check.verdict(),
            check.calibration,
            sizeText(check.picture),
            figure(check.before, check.before.lpPerMm),
            figure(check.after, check.after.lpPerMm),
            check.paper,
            check.toneCurve};
}

// A field with a comma, quote or line break is wrapped in quotes and its own quotes are doubled,
// so that 5" lens becomes "5"" lens".
QByteArray FocusHistory::csvLine(const QStringList &fields)
{
    QStringList quoted;
    for (QString field : fields) {
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
            field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
            // Doubling comes before wrapping; the other way round would double the enclosing
            // quotes too.
            field.replace(QLatin1String("\""), QLatin1String("\"\""));
            field = QLatin1Char('"') + field + QLatin1Char('"');
        }
        quoted << field;
    }
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

// Walks the text once, one character at a time. While quoted is set, commas and line breaks are
// plain content. The flag any notes that the current row has begun, which tells a blank line,
// which is skipped, from a row whose only field is an empty pair of quotes.
QVector<QStringList> FocusHistory::parseCsv(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Two quotes in a row inside a quoted field stand for one, so the second is
                // stepped over; a single one closes the field.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            // After a comma the row has one more field even if nothing follows: "a," gives "a" and
            // an empty field.
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF counts as one line end; a lone CR or LF ends the row as well.
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (any || !field.isEmpty()) {
                row << field;
                rows << row;
            }
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last row counts even when the text stops without a line end.
    if (any || !field.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// Each run of characters outside the permitted set becomes one underscore, so "cam 1/left" gives
// "cam_1_left". The start is put in UTC and whole seconds, as much as the row keeps of it, so the
// path from a row read back matches the one written whatever offset the time carries.
QString FocusHistory::snapshotPath(const RecordedCheck &check, Snapshot which) const
{
    // Named by the check's start and its camera, so a row finds its pictures again.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString camera = check.camera;
    camera.replace(unsafe, QStringLiteral("_"));
    const QString name =
        QStringLiteral("%1-%2-%3.png")
            .arg(check.started.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")),
                 camera.left(80),
                 which == Snapshot::Before ? QStringLiteral("before") : QStringLiteral("after"));
    return QDir(m_folder).filePath(QString::fromLatin1(SnapshotFolder) + QLatin1Char('/') + name);
}

bool FocusHistory::append(const RecordedCheck &check, const QImage &before, const QImage &after,
                          QString *error) const
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // mkpath() makes missing parents too, so this also creates the data folder that the CSV file
    // and its lock need.
    if (!QDir().mkpath(QDir(m_folder).filePath(QString::fromLatin1(SnapshotFolder))))
        return fail(QStringLiteral("cannot make the folder %1").arg(m_folder));
    for (const auto &[picture, which] :
         {std::pair{&before, Snapshot::Before}, std::pair{&after, Snapshot::After}}) {
        if (picture->isNull())
            continue;
        // QSaveFile writes to a temporary file and renames it on commit(), so a failure part way
        // leaves no half picture under the final name.
        QSaveFile file(snapshotPath(check, which));
        if (!file.open(QIODevice::WriteOnly) || !picture->save(&file, "PNG") || !file.commit())
            return fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    }

    // Held from before the size is looked at until after the write, so two writers cannot both
    // find the file empty and both add a header. The file object is declared after the lock and so
    // is closed before the lock is released.
    QLockFile lock(csvPath() + QStringLiteral(".lock"));
    if (!lock.tryLock(LockTimeoutMs))
        return fail(QStringLiteral("%1 is locked by another program").arg(csvPath()));
    QFile file(csvPath());
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return fail(QStringLiteral("cannot write %1: %2").arg(csvPath(), file.errorString()));
    QByteArray bytes;
    if (file.size() == 0)
        bytes += csvLine(columns());
    bytes += csvLine(fields(check));
    // flush() hands the buffered bytes on here, where a failure can still be reported; on closing
    // in the destructor it would pass unseen.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(csvPath(), file.errorString()));
    return true;
}

// A file that does not exist yet is an empty record and not an error: the list is empty and the
// error text stays untouched.
QVector<RecordedCheck> FocusHistory::read(QString *error) const
{
    QVector<RecordedCheck> checks;
    QFile file(csvPath());
    if (!file.open(QIODevice::ReadOnly)) {
        if (error && file.exists())
            *error = file.errorString();
        return checks;
    }
    const QVector<QStringList> rows = parseCsv(file.readAll());
    if (rows.isEmpty())
        return checks;
    // By the header's names: a file with more columns, or in another order, still reads.
    const QStringList header = rows.first();
    // A column the header lacks, or a row too short to reach it, gives an empty string, which the
    // conversions below turn into zero or an invalid value.
    const auto value = [&header](const QStringList &row, const char *name) {
        const int i = header.indexOf(QLatin1String(name));
        return i >= 0 && i < row.size() ? row.at(i) : QString();
    };
    const auto figure = [&value](const QStringList &row, const char *mtf50, const char *u,
                                 const char *lp) {
        CheckFigure f;
        bool ok = false;
        f.mtf50 = value(row, mtf50).toDouble(&ok);
        // Both an empty cell and a zero count as no figure.
        f.valid = ok && f.mtf50 > 0;
        f.uncertainty = value(row, u).toDouble();
        f.lpPerMm = value(row, lp).toDouble();
        return f;
    };
    // Row 0 is the header. The change_percent and verdict cells are not read back; the check is
    // rebuilt from its two figures.
    for (int r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        RecordedCheck check;
        check.camera = value(row, "camera");
        check.started = QDateTime::fromString(value(row, "started"), Qt::ISODate);
        check.finished = QDateTime::fromString(value(row, "finished"), Qt::ISODate);
        check.before = figure(row, "before_mtf50", "before_uncertainty", "lp_mm_before");
        check.after = figure(row, "after_mtf50", "after_uncertainty", "lp_mm_after");
        check.calibration = value(row, "calibration");
        check.picture = sizeOf(value(row, "picture"));
        check.paper = value(row, "paper");
        check.toneCurve = value(row, "tone_curve");
        checks << check;
    }
    return checks;
}
