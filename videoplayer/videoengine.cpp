#include "videoengine.h"

#include "vlcapi.h"
#include "vlclog.h"
#include "vlcpluginpath.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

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

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Hardware decoding on Linux goes through a DRM device (VA-API, Mesa's VDPAU) or NVIDIA's
// driver; without either there is no GPU to decode or draw with.
bool hasGraphicsDevice()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    if (!dri.entryList({QStringLiteral("renderD*"), QStringLiteral("card*")},
                       QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
             .isEmpty())
        return true;
    return QFileInfo::exists(QStringLiteral("/dev/nvidiactl"));
}
#endif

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
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Without a GPU, OpenGL is drawn in software (llvmpipe): three times the processor time of
    // plain X11 for the same picture. And the decoder tries each hardware format before it
    // decodes in software, opening an OpenGL output for each: a stream stopped while it opens
    // waits for that (about a second on a busy machine). Without OpenGL the tries fail at
    // once. Where a GPU exists, libvlc's own choice (hardware decoding drawn with OpenGL)
    // stands.
    if (!hasGraphicsDevice())
        return {QStringLiteral("--gl=none"), QStringLiteral("--gles2=none")};
#endif
    return QStringList();
}
