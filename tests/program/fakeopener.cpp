#include "fakeopener.h"

#include <QDir>
#include <QFile>

FakeOpener::FakeOpener(Mode mode, int exitStatus, int delayMs)
    : m_oldPath(qgetenv("PATH"))
{
    if (!m_dir.isValid())
        return;
    if (mode == Absent) {
        // Nothing but an empty folder: the program's own lookups fail, the shell is not needed.
        qputenv("PATH", QFile::encodeName(m_dir.path()));
        m_valid = true;
        return;
    }
    QFile script(m_dir.filePath("xdg-open"));
    if (!script.open(QIODevice::WriteOnly))
        return;
    // One call's arguments per file, each argument on a line of its own.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "n=$(ls '%1' | grep -c '^call-')\n"
                                "printf '%s\\n' \"$@\" > '%1/part-'$n\n"
                                "mv '%1/part-'$n '%1/call-'$n\n"
                                "sleep %2\n"
                                "exit %3\n")
                     .arg(m_dir.path())
                     .arg(delayMs / 1000.0)
                     .arg(exitStatus)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    m_valid = true;
}

FakeOpener::~FakeOpener()
{
    qputenv("PATH", m_oldPath);
}

QList<QStringList> FakeOpener::calls() const
{
    QList<QStringList> list;
    const QStringList files = QDir(m_dir.path()).entryList({"call-*"}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments = QString::fromUtf8(file.readAll()).split('\n');
        if (!arguments.isEmpty() && arguments.last().isEmpty())
            arguments.removeLast();
        list << arguments;
    }
    return list;
}
