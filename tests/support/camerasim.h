#ifndef CAMERASIM_H
#define CAMERASIM_H

#include "childprocess.h"

#include <QRegularExpression>
#include <QStringList>

// camera-sim as a child process on one loopback address. It is started by start() and ended
// (by its own process id) when the object goes.
class CameraSim
{
public:
    explicit CameraSim(const QString &address, const QStringList &extraArgs = {});
    ~CameraSim();

    // Starts the simulator and waits until it reports that it listens; false on failure,
    // with the reason in errorText().
    bool start(int timeoutMs = 15000);
    // Ends it with SIGKILL, as a crash or a pulled cable would.
    void kill();
    // Ends it with SIGTERM and waits for its exit.
    bool stop(int timeoutMs = 5000);

    QString address() const { return m_address; }
    QString rtspUrl() const;
    qint64 pid() const;
    QString errorText() const { return m_error; }

    // Every line the simulator printed on stdout so far.
    QStringList lines();
    // Waits until a line (printed before or during the wait, from line number `from` on)
    // matches; returns that line or an empty string on time-out.
    QString waitForLine(const QRegularExpression &re, int timeoutMs, int from = 0);

private:
    void readOutput();

    QString m_address;
    QStringList m_args;
    ChildProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    QString m_error;
};

#endif // CAMERASIM_H
