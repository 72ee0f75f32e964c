#ifndef VLCLOG_H
#define VLCLOG_H

#include <cstdarg>

struct libvlc_instance_t;
struct vlc_log_t; // libvlc_log_t

// libvlc's own log. Left alone, libvlc writes every warning of its modules to the terminal
// (no sound server, no session bus, no GPU driver under a plain X server): none of it is the
// operator's concern, so it is dropped. When looking for a fault, QUILLMERA_VLC_LOG asks for it
// on stderr: "debug" for everything, any other value for notices, warnings and errors.
class VlcLog
{
public:
    // Call right after libvlc_new.
    static void attach(libvlc_instance_t *instance);

    // The level of the environment's QUILLMERA_VLC_LOG: -1 for none (the default).
    static int wantedLevel();

private:
    static void onMessage(void *data, int level, const vlc_log_t *context, const char *format,
                          va_list args);
};

#endif // VLCLOG_H
