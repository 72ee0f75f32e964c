// camera-sim: a PTZ camera on loopback for the recalibration tool, its tests and benchmarks.

#include "cameramodel.h"
#include "controlserver.h"
#include "eventlog.h"
#include "muteserver.h"
#include "picturerenderer.h"
#include "simoptions.h"
#include "streamserver.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QHostAddress>
#include <csignal>
#include <cstdio>
#include <glib-unix.h>
#include <gst/gst.h>
#include <memory>

namespace {

QString bracketed(const QString &address)
{
    return address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(address) : address;
}

// Qt complains on stderr about a missing XDG_RUNTIME_DIR that a display-less platform never
// uses.
void filterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// GLib calls this from its main loop and not inside the signal handler, so it may call into Qt.
// Returning G_SOURCE_CONTINUE keeps it installed for further signals.
gboolean quitOnSignal(gpointer)
{
    QCoreApplication::quit();
    return G_SOURCE_CONTINUE;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "camera-sim: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Options are parsed before any Qt application exists, so help and usage errors need no
    // platform plugin or event loop.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SimOptions options;
    QString error;
    if (!options.parse(arguments, &error)) {
        // parse() returns false for a help request too; that is told apart here and ends with
        // status 0, while bad options give 2 and later failures 1.
        if (options.helpRequested()) {
            std::fputs(qPrintable(SimOptions::helpText()), stdout);
            return 0;
        }
        std::fprintf(stderr, "camera-sim: %s\nTry camera-sim --help.\n", qPrintable(error));
        return 2;
    }

    // Fonts for the picture's overlay need a GUI application, but no display: the minimal
    // platform with its font database (the offscreen one leaks its screen at exit).
    qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
    // Installed before the application object is created, so messages from its start-up are
    // filtered as well.
    qInstallMessageHandler(filterMessages);
    // The RTSP server and the signal handlers live on GLib's default context, which Qt's loop
    // runs only with its GLib dispatcher.
    qunsetenv("QT_NO_GLIB");
    // Qt sees only the program name and cannot take the simulator's options for its own.
    // QGuiApplication keeps a reference to this count, so it must live as long as app.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    if (!QAbstractEventDispatcher::instance() ||
        !QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"))
        return fail(QStringLiteral("Qt's event loop does not run on GLib here; the RTSP server "
                                   "needs it"));
    gst_init(nullptr, nullptr);
    // Without this, writing to a pipe whose reader has gone would kill the process; now write()
    // fails and EventLog drops the line.
    std::signal(SIGPIPE, SIG_IGN);
    g_unix_signal_add(SIGINT, quitOnSignal, nullptr);
    g_unix_signal_add(SIGTERM, quitOnSignal, nullptr);

    // The objects below hold pointers to this log. Being declared first, it is destroyed last.
    EventLog log;
    if (!options.logFile.isEmpty() && !log.openFile(options.logFile, &error))
        return fail(error);

    CameraModel model(&log, options.calibrationMs);
    model.setFocusModel(options.focusError, options.focusResidual);
    ControlServer control(options, &model, &log);
    const QHostAddress address(options.address);
    // QHostAddress only parses IP literals and looks up no names, so a host name ends up null
    // here.
    if (address.isNull())
        return fail(QStringLiteral("--address %1 is not an IP address").arg(options.address));
    if (!control.listen(address, options.controlPort))
        return fail(QStringLiteral("cannot listen for control connections on %1:%2: %3")
                        .arg(bracketed(options.address))
                        .arg(options.controlPort)
                        .arg(control.errorString()));

    // The stream server is given a bare pointer to the renderer. With the renderer declared first,
    // the stream is destroyed before it.
    std::unique_ptr<PictureRenderer> renderer;
    std::unique_ptr<StreamServer> stream;
    std::unique_ptr<MuteServer> mute;
    QString rtsp = QStringLiteral("none");
    // rtspMute wins over stream when both are set; with neither, the READY line reports rtsp=none.
    if (options.rtspMute) {
        mute = std::make_unique<MuteServer>(&log);
        if (!mute->listen(address, options.rtspPort)) {
            QString message = QStringLiteral("cannot listen on RTSP port %1:%2: %3")
                                  .arg(bracketed(options.address))
                                  .arg(options.rtspPort)
                                  .arg(mute->errorString());
            if (options.rtspPort < 1024)
                message += QStringLiteral(" (ports below 1024 need root or "
                                          "CAP_NET_BIND_SERVICE, or a user network namespace)");
            return fail(message);
        }
        rtsp =
            QStringLiteral("rtsp://%1:%2/1").arg(bracketed(options.address)).arg(options.rtspPort);
    } else if (options.stream) {
        renderer = std::make_unique<PictureRenderer>(options.size, &model);
        renderer->setTimeCode(options.timeCode);
        stream = std::make_unique<StreamServer>(options, renderer.get(), &log);
        if (!stream->start(&error))
            return fail(error);
        rtsp = stream->url();
    }

    // Printed only after the listeners are set up, so whoever waits for READY can connect at once.
    // With a log file the line goes there too.
    log.console(QStringLiteral("READY control=%1:%2 rtsp=%3")
                    .arg(bracketed(options.address))
                    .arg(options.controlPort)
                    .arg(rtsp));
    const int status = app.exec();
    // Ends the stream while the log still accepts lines, so anything it reports comes before
    // "stopped".
    stream.reset();
    log.line(QStringLiteral("stopped"));
    // Waits until the queue is written out. The control server and its connections are destroyed
    // later, and lines logged from then on are dropped.
    log.finish();
    return status;
}
