/*
 * Queues text lines and writes them to a file descriptor from a second thread. line() and
 * console() go through enqueue(), which appends under m_mutex and wakes run(); run() takes entries
 * out in order and writes them with the mutex released. finish() ends intake, lets the queue drain
 * and joins the thread.
 */
#include "eventlog.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The thread starts here, which is sound only because m_writer is declared last: the mutex,
// condition and queue that run() uses already exist.
EventLog::EventLog()
    : m_writer([this] { run(); })
{
}

EventLog::~EventLog()
{
    finish();
    if (m_logFd != 1)
        ::close(m_logFd);
}

bool EventLog::openFile(const QString &path, QString *error)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("cannot open log file %1: %2").arg(path, qt_error_string(errno));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logFd = fd;
    return true;
}

void EventLog::line(const QString &text)
{
    enqueue(-1, text);
}

void EventLog::console(const QString &text)
{
    if (m_logFd != 1)
        enqueue(m_logFd, text);
    enqueue(1, text);
}

void EventLog::enqueue(int fd, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lines that come after finish() are dropped, as no thread would write them.
        if (m_done)
            return;
        m_queue.push_back({fd < 0 ? m_logFd : fd, std::move(bytes)});
    }
    m_wake.notify_one();
}

void EventLog::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_done)
            return;
        m_done = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

void EventLog::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_done || !m_queue.empty(); });
        // Tests the queue and not m_done, so lines queued before finish() are still written.
        if (m_queue.empty())
            return; // done and drained
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        const char *data = entry.bytes.constData();
        int left = entry.bytes.size();
        while (left > 0) {
            // write() may take only part of the line or block on a full pipe, hence the loop and
            // the released mutex.
            const ssize_t n = ::write(entry.fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // reader gone: drop the line
            data += n;
            left -= n;
        }
        lock.lock();
    }
}

QString EventLog::hex(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        if (i)
            out += QLatin1Char(' ');
        const auto b = static_cast<unsigned char>(bytes.at(i));
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
    }
    return out;
}
