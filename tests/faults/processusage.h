#ifndef PROCESSUSAGE_H
#define PROCESSUSAGE_H

#include <QStringList>

// What this process holds right now, as the kernel counts it: resident memory, open file
// descriptors and threads.
class ProcessUsage
{
public:
    static ProcessUsage now();

    // Resident memory (VmRSS). Under AddressSanitizer the allocator's live bytes instead: there
    // the resident size also counts the sanitizer's quarantine of freed blocks and its shadow.
    qint64 memoryKiB = 0;
    int fds = 0;
    int threads = 0;

    QString toString() const;
    // Empty when descriptors and threads are back to (at most) those of before within 3 s,
    // otherwise both counts and the open files.
    static QString leftSince(const ProcessUsage &before);
    // What each descriptor refers to, for a report on what was left open.
    static QStringList openFiles();
};

#endif // PROCESSUSAGE_H
