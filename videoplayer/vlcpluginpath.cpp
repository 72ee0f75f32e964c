#include "vlcpluginpath.h"

#include "programfiles.h"

#include <QCoreApplication>

#ifndef QUILLMERA_INSTALLED_PLUGIN_RELPATH
#define QUILLMERA_INSTALLED_PLUGIN_RELPATH "../lib/quillmera-recal/vlc-plugins"
#endif

namespace VlcPluginPath {

QString bundledFolder(const QString &exeDir)
{
    // The build tree keeps the plugins next to the program (tests one folder further down);
    // an installed program finds them under its lib folder.
    return ProgramFiles::find(exeDir,
                              {QStringLiteral("vlc-plugins"), QStringLiteral("../vlc-plugins"),
                               QStringLiteral(QUILLMERA_INSTALLED_PLUGIN_RELPATH)},
                              ProgramFiles::Kind::Folder);
}

void addBundledFolder()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString folder = bundledFolder(QCoreApplication::applicationDirPath());
    if (folder.isEmpty())
        return;
    const QString current = QString::fromLocal8Bit(qgetenv("VLC_PLUGIN_PATH"));
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QStringList entries = current.split(QLatin1Char(':'), Qt::SkipEmptyParts);
#else
    QStringList entries = current.split(QLatin1Char(':'), QString::SkipEmptyParts);
#endif
    if (entries.contains(folder))
        return;
    entries.append(folder);
    qputenv("VLC_PLUGIN_PATH", entries.join(QLatin1Char(':')).toLocal8Bit());
#endif
}

} // namespace VlcPluginPath
