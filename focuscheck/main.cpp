// quillmera-focus: the window, or with --measure or --verify a measurement on the command line.
#include "focusarguments.h"
#include "focuswindow.h"
#include "measurecommand.h"
#include "verifycommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#if defined(Q_OS_WIN)
#include <windows.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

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

QStringList argumentsOf(int argc, char **argv)
{
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // glibc gives each of libvlc's decoder threads an arena of its own and keeps the freed
    // pictures there; a reconnection would leave megabytes behind.
    mallopt(M_ARENA_MAX, 2);
#endif
    // The record's folder: QStandardPaths' data location for this organisation and program.
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmera"));
    QCoreApplication::setApplicationName(QStringLiteral("quillmera-focus"));

    const FocusArguments args = FocusArguments::parse(argumentsOf(argc, argv));
    if (args.mode != FocusArguments::Mode::Window || !args.error.isEmpty())
        attachConsole();
    if (!args.error.isEmpty()) {
        std::fprintf(stderr, "quillmera-focus: %s\n\n%s", qPrintable(args.error),
                     FocusArguments::usage());
        return MeasureCommand::UsageError;
    }
    if (args.mode == FocusArguments::Mode::Help) {
        std::fputs(FocusArguments::usage(), stdout);
        return 0;
    }

    if (args.mode == FocusArguments::Mode::Measure) {
        QCoreApplication app(argc, argv);
        MeasureCommand command(args.address, args.seconds);
        QObject::connect(&command, &MeasureCommand::finished, &app, &QCoreApplication::exit);
        command.start();
        return app.exec();
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (args.mode == FocusArguments::Mode::Verify) {
        // No window: the snapshots are drawn without a display, also where there is none.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The window is drawn without OpenGL; Qt's GLX support would only load the GL driver.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
    if (args.mode == FocusArguments::Mode::Verify) {
        QGuiApplication app(argc, argv);
        VerifyCommand command(args.address, args.seconds);
        QObject::connect(&command, &VerifyCommand::finished, &app, &QCoreApplication::exit);
        command.start();
        return app.exec();
    }

    QApplication app(argc, argv);
    FocusWindow window;
    window.show();
    return app.exec();
}
