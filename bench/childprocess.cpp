/*
 * Runs a program through fork and exec and, when asked, collects its stdout as time-stamped lines
 * on a second thread. start() opens the log and the pipe and gives the read end to readLoop(),
 * which appends to m_lines under m_mutex and signals m_changed; lineCount(), waitForLine() and
 * saveLines() take the same mutex. A positive m_pid means a child not yet reaped. running() and
 * stop() reap it and set m_pid and m_status without a lock.
 */
#include "childprocess.h"

#include "clock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(std::vector<std::string> argv, std::string logFile, bool readLines,
                           std::string workDir)
    : m_argv(std::move(argv))
    , m_logFile(std::move(logFile))
    , m_readLines(readLines)
    , m_workDir(std::move(workDir))
{
}

ChildProcess::~ChildProcess()
{
    stop(1000);
}

bool ChildProcess::start(std::string *error)
{
    int out[2] = {-1, -1};
    if (m_readLines && pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const int log = open(m_logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        *error = m_logFile + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char *> args;
    // The pointers lead into m_argv's own strings, which stay unchanged until execvp() has read
    // them.
    for (std::string &a : m_argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    m_startedAt = nowMs();
    m_pid = fork();
    if (m_pid == 0) {
        // Its own process group, so a stop reaches what it starts itself and nothing else.
        setpgid(0, 0);
        // dup2() leaves the copies without close-on-exec, so they outlive execvp() while the
        // originals close there. With m_readLines set, stderr still goes to the log.
        dup2(m_readLines ? out[1] : log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // putenv() keeps the pointer, not a copy; m_env lives on in the child until the exec, and
        // the parent's environment is untouched.
        for (std::string &assignment : m_env)
            putenv(assignment.data());
        if (!m_workDir.empty() && chdir(m_workDir.c_str()) != 0)
            _exit(126);
        execvp(args[0], args.data());
        // _exit() skips the exit handlers and stdio buffers copied from the parent. running()
        // reports 127 for a failed exec, 126 for a failed chdir().
        _exit(127);
    }
    close(log);
    if (m_pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (m_readLines) {
        // With this write end left open, read() would never report the end and the join in stop()
        // would hang.
        close(out[1]);
        m_reader = std::thread(&ChildProcess::readLoop, this, out[0]);
    }
    return true;
}

void ChildProcess::readLoop(int fd)
{
    // Holds the start of a line split across two reads until its newline comes.
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Taken before the lock, so waiting for the mutex adds nothing; lines from one read share
        // a stamp.
        const double at = nowMs();
        pending.append(buf, size_t(n));
        size_t nl;
        std::lock_guard<std::mutex> lock(m_mutex);
        while ((nl = pending.find('\n')) != std::string::npos) {
            m_lines.push_back({at, pending.substr(0, nl)});
            pending.erase(0, nl + 1);
        }
        m_changed.notify_all();
    }
    close(fd);
}

bool ChildProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        // Exit code 3 gives 3; death by SIGTERM (15) gives 143.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return false;
    }
    return true;
}

size_t ChildProcess::lineCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

bool ChildProcess::waitForLine(const std::regex &pattern, size_t from, double timeoutMs, Line *line,
                               size_t *index)
{
    const double deadline = nowMs() + timeoutMs;
    std::unique_lock<std::mutex> lock(m_mutex);
    // i survives the waits, so no line is searched twice, and a spurious wake-up only leads to
    // another look.
    for (size_t i = from;;) {
        for (; i < m_lines.size(); ++i)
            if (std::regex_search(m_lines[i].text, pattern)) {
                *line = m_lines[i];
                if (index)
                    *index = i;
                return true;
            }
        const double left = deadline - nowMs();
        if (left <= 0)
            return false;
        m_changed.wait_for(lock, std::chrono::microseconds(int64_t(left * 1000)));
    }
}

int ChildProcess::stop(double graceMs)
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        const double deadline = nowMs() + graceMs;
        while (running() && nowMs() < deadline)
            sleepMs(5);
        // running() sets m_pid to -1 once it has reaped the child, so a positive value here means
        // the grace time ran out.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_status = -1;
            m_pid = -1;
        }
    }
    // Comes after the reaping because the reader ends only when the pipe's write end is closed.
    if (m_reader.joinable())
        m_reader.join();
    return m_status;
}

std::string ChildProcess::commandLine() const
{
    std::string line;
    for (const std::string &a : m_argv) {
        if (!line.empty())
            line += ' ';
        const bool quote = a.find_first_of(" \"'") != std::string::npos || a.empty();
        line += quote ? "'" + a + "'" : a;
    }
    return line;
}

bool ChildProcess::saveLines(const std::string &path)
{
    std::ofstream out(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    char at[32];
    for (const Line &line : m_lines) {
        std::snprintf(at, sizeof at, "%.3f ", line.at);
        out << at << line.text << '\n';
    }
    return bool(out);
}
