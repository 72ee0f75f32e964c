// quillmera-focus: the window, or with --measure a measurement on the command line.
#include "focuswindow.h"
#include "measurecommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(Q_OS_WIN)
#include <windows.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const char Usage[] =
    "Usage: quillmera-focus [--measure ADDRESS_OR_URL [--seconds N]]\n"
    "\n"
    "Without options: the Quillmera Focus Check window.\n"
    "--measure measures the calibration sheet's sharpness in the camera's stream without a\n"
    "window: the camera address A plays rtsp://A/1, a URL is played as it is. It prints a line\n"
    "per second and ends with one line\n"
    "  mtf50=<cycles per pixel> mtf50p=<cycles per pixel> lp_mm=<line pairs per mm> "
    "edges=<n> pictures=<n>\n"
    "over the whole measurement (--seconds, default 5, counted from the first picture).\n"
    "Exit status: 0 measured, 2 wrong usage, 3 no stream, 4 no calibration sheet in view.\n";

struct Arguments
{
    bool measure = false;
    bool help = false;
    QString address;
    double seconds = 5;
    QString error;
};

Arguments parse(int argc, char **argv)
{
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            args.help = true;
        } else if (std::strcmp(arg, "--measure") == 0) {
            if (i + 1 >= argc) {
                args.error = QStringLiteral("--measure needs a camera address or URL");
                return args;
            }
            args.measure = true;
            args.address = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(arg, "--seconds") == 0) {
            bool ok = false;
            args.seconds = i + 1 < argc ? QString::fromLocal8Bit(argv[++i]).toDouble(&ok) : 0;
            if (!ok || args.seconds < 1 || args.seconds > 3600) {
                args.error = QStringLiteral("--seconds needs a number of seconds from 1 to 3600");
                return args;
            }
        }
        // Anything else is Qt's (-platform and the like).
    }
    if (!args.measure && args.seconds != 5 && args.error.isEmpty())
        args.error = QStringLiteral("--seconds goes with --measure");
    return args;
}

// A Windows GUI program has no console of its own: lines for a script that started it from
// a console go to that console; a redirected output keeps its pipe or file.
void attachConsole()
{
#if defined(Q_OS_WIN)
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN)
            std::freopen("CONOUT$", "w", stdout);
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (err == nullptr || err == INVALID_HANDLE_VALUE || GetFileType(err) == FILE_TYPE_UNKNOWN)
            std::freopen("CONOUT$", "w", stderr);
    }
#endif
}

} // namespace

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // glibc gives each of libvlc's decoder threads an arena of its own and keeps the freed
    // pictures there; a reconnection would leave megabytes behind.
    mallopt(M_ARENA_MAX, 2);
#endif
    const Arguments args = parse(argc, argv);
    if (args.help || !args.error.isEmpty() || args.measure)
        attachConsole();
    if (args.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (!args.error.isEmpty()) {
        std::fprintf(stderr, "quillmera-focus: %s\n\n%s", qPrintable(args.error), Usage);
        return MeasureCommand::UsageError;
    }

    if (args.measure) {
        QCoreApplication app(argc, argv);
        MeasureCommand command(args.address, args.seconds);
        QObject::connect(&command, &MeasureCommand::finished, &app, &QCoreApplication::exit);
        command.start();
        return app.exec();
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The window is drawn without OpenGL; Qt's GLX support would only load the GL driver.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
    QApplication app(argc, argv);
    FocusWindow window;
    window.show();
    return app.exec();
}
