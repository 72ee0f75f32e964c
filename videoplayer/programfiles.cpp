/*
 * Looks files up by trying candidate paths against the executable's folder in list order, so an
 * earlier match hides later ones.
 */
#include "programfiles.h"

#include <QDir>
#include <QFileInfo>

#ifndef QUILLMERA_INSTALLED_SHEET_RELPATH
// A build may define its own path, which must be a string literal because "/" is appended by
// literal concatenation.
#define QUILLMERA_INSTALLED_SHEET_RELPATH "../share/quillmera-recal"
#endif

namespace ProgramFiles {

QString find(const QString &exeDir, const QStringList &relativePaths, Kind kind)
{
    const QDir dir(exeDir);
    for (const QString &path : relativePaths) {
        const QFileInfo info(dir.filePath(path));
        // Both tests follow symbolic links, so a link counts as what it points to.
        if (kind == Kind::Folder ? info.isDir() : info.isFile())
            return info.canonicalFilePath();
    }
    return QString();
}

QString installedCalibrationSheet(const QString &exeDir)
{
    const QString name = QStringLiteral("QUILLMERA_CALIBRATION.pdf");
    return find(exeDir,
                {name, QStringLiteral("../") + name,
                 QStringLiteral(QUILLMERA_INSTALLED_SHEET_RELPATH "/") + name},
                Kind::File);
}

} // namespace ProgramFiles
