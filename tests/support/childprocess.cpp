/*
 * setupChildProcess() gives the child a process group whose id is its own pid, so end() can signal
 * the whole group through the negative pid.
 */
#include "childprocess.h"

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

void ChildProcess::end(int timeoutMs)
{
    if (state() == QProcess::NotRunning)
        return;
#if defined(Q_OS_LINUX)
    const qint64 pid = processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
#endif
    kill();
    waitForFinished(timeoutMs);
}

void ChildProcess::setupChildProcess()
{
#if defined(Q_OS_LINUX)
    ::setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}
