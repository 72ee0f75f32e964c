#include "processusage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's allocator statistics (GCC ships no header for them).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

int entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

#if !defined(__SANITIZE_ADDRESS__)
qint64 vmRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"),
                                 QRegularExpression::MultilineOption);
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
#endif

} // namespace

ProcessUsage ProcessUsage::now()
{
    ProcessUsage usage;
#if defined(__SANITIZE_ADDRESS__)
    usage.memoryKiB = qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    usage.memoryKiB = vmRssKiB();
#endif
    // Listing the folder opens one descriptor of its own, which is not the program's.
    usage.fds = entries(QStringLiteral("/proc/self/fd")) - 1;
    usage.threads = entries(QStringLiteral("/proc/self/task"));
    return usage;
}

QString ProcessUsage::leftSince(const ProcessUsage &before)
{
    // Stopping a player joins libvlc's threads at once; the wait only absorbs scheduling.
    QElapsedTimer timer;
    timer.start();
    ProcessUsage after = now();
    while ((after.fds > before.fds || after.threads > before.threads) && timer.elapsed() < 3000) {
        QTest::qWait(50);
        after = now();
    }
    if (after.fds <= before.fds && after.threads <= before.threads)
        return QString();
    return QStringLiteral("left allocated: before %1, after %2; open: %3")
        .arg(before.toString(), after.toString(), openFiles().join(' '));
}

QStringList ProcessUsage::openFiles()
{
    QStringList files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        files << fd + QLatin1Char('=') + QFile::symLinkTarget(fds.filePath(fd));
    return files;
}

QString ProcessUsage::toString() const
{
#if defined(__SANITIZE_ADDRESS__)
    const char *what = "KiB allocated";
#else
    const char *what = "KiB resident";
#endif
    return QStringLiteral("%1 %2, %3 fds, %4 threads")
        .arg(memoryKiB)
        .arg(QLatin1String(what))
        .arg(fds)
        .arg(threads);
}
