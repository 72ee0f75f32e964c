#include "videoengine.h"

#include "vlclog.h"
#include "vlcpluginpath.h"

#include <vector>
#if defined(_MSC_VER)
// libvlc's headers use the POSIX ssize_t, which MSVC lacks.
#include <BaseTsd.h>
typedef SSIZE_T ssize_t;
#endif
#include <vlc/vlc.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

libvlc_instance_t *newInstance(const QStringList &arguments)
{
    std::vector<QByteArray> bytes;
    std::vector<const char *> argv;
    for (const QString &argument : arguments)
        bytes.push_back(argument.toUtf8());
    for (const QByteArray &argument : bytes)
        argv.push_back(argument.constData());
    return libvlc_new(int(argv.size()), argv.empty() ? nullptr : argv.data());
}

} // namespace

VideoEngine::VideoEngine(const QStringList &arguments)
{
#if defined(__GLIBC__)
    // glibc gives each of libvlc's decoder threads an arena of its own and keeps the freed
    // pictures there, so every reconnection would leave megabytes behind.
    mallopt(M_ARENA_MAX, 2);
#endif
    VlcPluginPath::addBundledFolder();
    const QStringList machine = machineArguments();
    m_instance = newInstance(arguments + machine);
    // A libvlc built without the modules those arguments name refuses them: it still plays.
    if (!m_instance && !machine.isEmpty())
        m_instance = newInstance(arguments);
    if (m_instance)
        VlcLog::attach(m_instance);
}

VideoEngine::~VideoEngine()
{
    // A player still stopping holds the engine itself; it ends with the last of them.
    if (m_instance)
        libvlc_release(m_instance);
}

QStringList VideoEngine::machineArguments()
{
    return QStringList();
}
