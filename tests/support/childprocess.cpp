#include "childprocess.h"

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif

void ChildProcess::setupChildProcess()
{
#if defined(Q_OS_LINUX)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}
