/*
 * Takes a snapshot of the process's memory, open descriptors and threads, and tells whether
 * descriptors or threads have grown since an earlier one. The counts come from Linux's /proc;
 * memory comes from there too, or from the allocator's statistics in an AddressSanitizer build.
 * leftSince() samples again until the counts are back or 3 s have passed, and only then lists the
 * open files for its message. Memory is reported there but does not decide the result.
 */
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

// Where a socket leads, from the kernel's tables, so that one left open can be named.
QString socketPeer(const QString &inode)
{
    for (const char *table : {"tcp", "tcp6", "udp", "udp6", "unix"}) {
        QFile file(QStringLiteral("/proc/net/") + QLatin1String(table));
        // A table that cannot be opened is passed over, and the search goes on with the next.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Counted from 0 after the split at blanks, the inode is column 9 in the tcp and udp
            // tables and column 6 in the unix one.
            const int inodeField = qstrcmp(table, "unix") == 0 ? 6 : 9;
            if (fields.size() > inodeField && fields.at(inodeField) == inode.toLatin1())
                return QLatin1String(table) + QLatin1Char(' ') +
                       QString::fromLatin1(line.simplified());
        }
    }
    // Sockets of other families end here, and openFiles() then shows empty brackets after the
    // target.
    return QString();
}

int entries(const QString &folder)
{
    // QDir leaves out sockets, pipes and devices unless System is given, and the descriptor count
    // would come out too low.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

#if !defined(__SANITIZE_ADDRESS__)
qint64 vmRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // MultilineOption lets ^ match at the start of each line, as VmRSS is not the first one in the
    // file.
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
    // The kernel keeps one folder per thread here, the main thread included.
    usage.threads = entries(QStringLiteral("/proc/self/task"));
    return usage;
}

QString ProcessUsage::leftSince(const ProcessUsage &before)
{
    // Stopping a player joins libvlc's threads at once; the wait only absorbs scheduling.
    QElapsedTimer timer;
    timer.start();
    ProcessUsage after = now();
    // Fewer than before is fine: 20 descriptors before and 19 after end the wait at once, while 21
    // keep it going until the 3 s are over.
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
    for (const QString &fd :
         fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        // symLinkTarget() returns an absolute path, so a folder may stand before "socket:[123]";
        // the pattern is therefore not anchored.
        QString target = QFile::symLinkTarget(fds.filePath(fd));
        static const QRegularExpression socket(QStringLiteral("socket:\\[(\\d+)\\]"));
        const QRegularExpressionMatch match = socket.match(target);
        if (match.hasMatch())
            target += QStringLiteral(" (%1)").arg(socketPeer(match.captured(1)));
        files << fd + QLatin1Char('=') + target;
    }
    return files;
}

QString ProcessUsage::toString() const
{
#if defined(__SANITIZE_ADDRESS__)
    // Chosen by the same switch as in now(), so the label fits the figure measured.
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
