#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QProcess>

// A QProcess whose child dies with the test: a test that ctest kills for a time-out must not
// leave its camera behind on an address the next run needs.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};

#endif // CHILDPROCESS_H
