#ifndef PROGRAMFILES_H
#define PROGRAMFILES_H

#include <QString>
#include <QStringList>

// The files the program brings along, found relative to its executable: beside it in the build
// tree (tests one folder further down), or where the installation puts them.
namespace ProgramFiles {

enum class Kind { File, Folder };

// The first of the paths, relative to exeDir, that exists as that kind, made canonical; an
// empty string when none does.
QString find(const QString &exeDir, const QStringList &relativePaths, Kind kind);

// The calibration sheet that came with the program in exeDir, or an empty string.
QString installedCalibrationSheet(const QString &exeDir);

} // namespace ProgramFiles

#endif // PROGRAMFILES_H
