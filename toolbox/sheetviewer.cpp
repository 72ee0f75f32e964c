#include "sheetviewer.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

namespace {
const char SheetProperty[] = "sheetPath";
} // namespace

SheetViewer::SheetViewer(QObject *parent)
    : QObject(parent)
{
}

SheetViewer::~SheetViewer()
{
    // An opener may still be waiting on the viewer it started; the viewer stays open, the
    // opener goes with the program.
    for (QProcess *opener : findChildren<QProcess *>()) {
        opener->disconnect(this);
        if (opener->state() != QProcess::NotRunning) {
            opener->kill();
            opener->waitForFinished(1000);
        }
    }
}

void SheetViewer::open(const QString &path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        auto *opener = new QProcess(this);
        opener->setProperty(SheetProperty, path);
        opener->setProgram(xdgOpen);
        // The path as one argument, never through a shell.
        opener->setArguments({path});
        // Its complaints are the message box's, not the terminal's.
        opener->setStandardOutputFile(QProcess::nullDevice());
        opener->setStandardErrorFile(QProcess::nullDevice());
        opener->setStandardInputFile(QProcess::nullDevice());
        connect(opener, SIGNAL(finished(int, QProcess::ExitStatus)), this,
                SLOT(onOpenerFinished(int, QProcess::ExitStatus)));
        connect(opener, SIGNAL(errorOccurred(QProcess::ProcessError)), this,
                SLOT(onOpenerError(QProcess::ProcessError)));
        opener->start();
        return;
    }
#endif
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        emit failed(path);
}

void SheetViewer::onOpenerFinished(int exitCode, QProcess::ExitStatus status)
{
    if (auto *opener = qobject_cast<QProcess *>(sender()))
        openerDone(opener, status == QProcess::NormalExit && exitCode == 0);
}

void SheetViewer::onOpenerError(QProcess::ProcessError error)
{
    // A crash or a kill also ends in finished(); only a start that failed ends here alone.
    if (error != QProcess::FailedToStart)
        return;
    if (auto *opener = qobject_cast<QProcess *>(sender()))
        openerDone(opener, false);
}

void SheetViewer::openerDone(QProcess *opener, bool shown)
{
    const QString path = opener->property(SheetProperty).toString();
    opener->disconnect(this);
    opener->deleteLater();
    if (!shown)
        emit failed(path);
}
