#ifndef VLCPLUGINPATH_H
#define VLCPLUGINPATH_H

#include <QString>

// Debian's libvlc has no RTSP input; the program carries its own as a libvlc plugin in a folder
// beside the executable (build tree) or under the installed lib folder. libvlc finds it only
// through VLC_PLUGIN_PATH, read once by libvlc_new.
namespace VlcPluginPath {

// The program's plugin folder for an executable in exeDir, or an empty string if none exists.
QString bundledFolder(const QString &exeDir);

// Appends the bundled folder of the running executable to VLC_PLUGIN_PATH, keeping what the
// user had there. Call right before libvlc_new. Does nothing where VLC's own plugins folder
// already carries an RTSP input (Windows, macOS).
void addBundledFolder();

} // namespace VlcPluginPath

#endif // VLCPLUGINPATH_H
