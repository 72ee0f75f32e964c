#include "assetbundle.h"
#include "caliapp.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstring>

namespace {

// libvlc 3 draws video only into X11 windows on Linux, so under a Wayland session the program
// runs through XWayland unless the user picked a platform himself.
void preferX11(int argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return;
    }
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#endif
}

// The windows are drawn without OpenGL, and libvlc reaches the X server on its own; Qt's GLX
// support would only load the GL driver (tens of MiB, and time at start) for nothing.
void skipGlIntegration()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    preferX11(argc, argv);
    skipGlIntegration();
    AssetBundle assets;
    CaliApp app(argc, argv);
    return app.exec();
}
