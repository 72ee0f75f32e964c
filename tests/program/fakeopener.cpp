/*
 * Puts a folder holding a generated shell script named xdg-open at the front of PATH, and puts
 * PATH back on destruction. The script leaves one file per call in that folder, and calls() reads
 * those files back. The folder is shared by all objects, so they should follow one another rather
 * than overlap.
 */
#include "fakeopener.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QTemporaryDir &folder()
{
    // Made on first use and deleted when the process ends, so its path stays the same from object
    // to object.
    static QTemporaryDir dir;
    return dir;
}

QString scriptPath()
{
    return folder().filePath("xdg-open");
}

QStringList callFiles()
{
    // The pattern leaves out the part- files, which may still be half written.
    return QDir(folder().path()).entryList({"call-*"}, QDir::Files, QDir::Name);
}

} // namespace

FakeOpener::FakeOpener(Mode mode, int exitStatus, int delayMs)
    : m_oldPath(qgetenv("PATH"))
{
    if (!folder().isValid())
        return;
    // Calls left by an earlier object would show up in calls() and shift the script's numbering.
    for (const QString &name : callFiles())
        QFile::remove(folder().filePath(name));
    QFile::remove(scriptPath());
    const QByteArray dir = QFile::encodeName(folder().path());
    if (mode == Absent) {
        // Nothing but an empty folder: the program's own lookups fail, the shell is not needed.
        qputenv("PATH", dir);
        m_valid = true;
        return;
    }
    // The recording script numbers a call by the call- files already there: the first writes
    // part-0, then renames it to call-0 once complete. A delayMs of 1500 becomes "sleep 1.5".
    QString body;
    if (mode == Real) {
        // Searched before PATH is changed, or the lookup could find this folder first.
        const QString installed = QStandardPaths::findExecutable("xdg-open");
        if (installed.isEmpty())
            return;
        body = QStringLiteral("exec '%1' \"$@\"\n").arg(installed);
    } else {
        // One call's arguments per file, each argument on a line of its own.
        body = QStringLiteral("n=$(ls '%1' | grep -c '^call-')\n"
                              "printf '%s\\n' \"$@\" > '%1/part-'$n\n"
                              "mv '%1/part-'$n '%1/call-'$n\n"
                              "sleep %2\n"
                              "exit %3\n")
                   .arg(folder().path())
                   .arg(delayMs / 1000.0)
                   .arg(exitStatus);
    }
    QFile script(scriptPath());
    if (!script.open(QIODevice::WriteOnly))
        return;
    script.write("#!/bin/sh\n" + body.toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", dir + ':' + m_oldPath);
    m_valid = true;
}

FakeOpener::~FakeOpener()
{
    qputenv("PATH", m_oldPath);
}

QList<QStringList> FakeOpener::calls() const
{
    QList<QStringList> list;
    for (const QString &name : callFiles()) {
        QFile file(folder().filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments = QString::fromUtf8(file.readAll()).split('\n');
        // The script ends each argument with a newline, so "a\nb\n" splits into "a", "b" and an
        // empty string that is no argument.
        if (!arguments.isEmpty() && arguments.last().isEmpty())
            arguments.removeLast();
        list << arguments;
    }
    return list;
}
