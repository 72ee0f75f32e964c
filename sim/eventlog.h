#ifndef EVENTLOG_H
#define EVENTLOG_H

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Line-oriented output of the simulator. Lines are written by a thread of their own, each one
// as soon as it is queued, so a reader that is slow to drain the pipe never stalls the event
// loop (and with it the stream and the replies).
class EventLog
{
public:
    EventLog();
    ~EventLog();

    // Sends log lines to FILE instead of stdout; READY and errors still go to stdout/stderr.
    bool openFile(const QString &path, QString *error);

    // A log line (stdout, or the --log file).
    void line(const QString &text);
    // A line that always goes to stdout (the READY line).
    void console(const QString &text);
    // Writes everything queued so far and stops the writer.
    void finish();

    // "81 01 06 04 FF": upper-case two-digit hex separated by single blanks.
    static QString hex(const QByteArray &bytes);

private:
    struct Entry
    {
        int fd;
        QByteArray bytes;
    };
    void enqueue(int fd, const QString &text);
    void run();

    int m_logFd = 1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_queue;
    bool m_done = false;
    std::thread m_writer;
};

#endif // EVENTLOG_H
