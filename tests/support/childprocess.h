#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QProcess>

// A QProcess whose child dies with the test: a test that ctest kills for a time-out must not
// leave its camera behind on an address the next run needs. The child leads a process group of
// its own, so that what it starts in turn (runuser's program) ends with it.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    using QProcess::QProcess;

    // Kills the child and every process of its group, then waits up to TIMEOUTMS for it.
    void end(int timeoutMs = 3000);

protected:
    void setupChildProcess() override;
};

#endif // CHILDPROCESS_H
