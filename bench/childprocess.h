#pragma once

#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A process the benchmark starts and ends itself. Its stdout can be read line by line, each line
// stamped with the moment it arrived; otherwise stdout and stderr go to a log file.
class ChildProcess
{
public:
    struct Line
    {
        double at; // ms on the benchmark's clock
        std::string text;
    };

    ChildProcess(std::vector<std::string> argv, std::string logFile, bool readLines,
                 std::string workDir = std::string());
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Extra environment for the process, NAME=VALUE each; before start().
    void setEnvironment(std::vector<std::string> assignments) { m_env = std::move(assignments); }
    bool start(std::string *error);
    pid_t pid() const { return m_pid; }
    double startedAt() const { return m_startedAt; }
    bool running();

    size_t lineCount();
    // The first line from index `from` on that matches, waiting up to timeoutMs for it.
    bool waitForLine(const std::regex &pattern, size_t from, double timeoutMs, Line *line,
                     size_t *index = nullptr);

    // SIGTERM, then SIGKILL after graceMs; reaps the process. Returns its exit status or -1.
    int stop(double graceMs = 3000);

    std::string commandLine() const;
    // The lines read so far, each after the time it arrived (ms).
    bool saveLines(const std::string &path);

private:
    void readLoop(int fd);

    std::vector<std::string> m_argv;
    std::string m_logFile;
    bool m_readLines;
    std::string m_workDir;
    std::vector<std::string> m_env;
    pid_t m_pid = -1;
    double m_startedAt = 0;
    int m_status = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Line> m_lines;
};
