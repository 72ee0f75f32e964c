#ifndef LOOPBACKNAMESPACE_H
#define LOOPBACKNAMESPACE_H

#include <QString>

// Moves the calling process into a network namespace of its own whose only interface is the
// loopback: typed host names cannot reach a name server outside the machine, and [::1] and
// 127.0.0.1 belong to this process alone. Call it first in main(), before any thread exists.
class LoopbackNamespace
{
public:
    static bool enter(QString *error);
};

#endif // LOOPBACKNAMESPACE_H
