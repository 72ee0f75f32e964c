#ifndef VIDEOENGINE_H
#define VIDEOENGINE_H

#include <QStringList>

struct libvlc_instance_t;

// The libvlc engine of a program, one for its lifetime: found with the project's own plugin
// folder, its log kept off the terminal (VlcLog), and on a machine with no graphics device
// drawn without OpenGL.
class VideoEngine
{
public:
    // `arguments` are the program's own engine arguments (none for the tool).
    explicit VideoEngine(const QStringList &arguments = QStringList());
    ~VideoEngine();
    VideoEngine(const VideoEngine &) = delete;
    VideoEngine &operator=(const VideoEngine &) = delete;

    // Null when libvlc could not be started.
    libvlc_instance_t *instance() const { return m_instance; }

    // The arguments given to libvlc besides the program's own, for this machine.
    static QStringList machineArguments();

private:
    libvlc_instance_t *m_instance = nullptr;
};

#endif // VIDEOENGINE_H
