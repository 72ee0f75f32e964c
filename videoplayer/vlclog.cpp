/*
 * Replaces libvlc's own log output with a filter that writes to stderr. Attaching reads the
 * environment into one static level, which outlives the call, and hands libvlc its address. The
 * callback compares each message with it.
 */
#include "vlclog.h"

#include "vlcapi.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

namespace {

const char *levelName(int level)
{
    switch (level) {
    case LIBVLC_DEBUG:
        return "debug";
    case LIBVLC_NOTICE:
        return "notice";
    case LIBVLC_WARNING:
        return "warning";
    default:
        return "error";
    }
}

} // namespace

int VlcLog::wantedLevel()
{
    const QByteArray wanted = qgetenv("QUILLMERA_VLC_LOG");
    // Unset and empty both mean off, as does "0"; the match is exact, so "DEBUG" gives notices.
    if (wanted.isEmpty() || wanted == "0")
        return -1;
    return wanted == "debug" ? LIBVLC_DEBUG : LIBVLC_NOTICE;
}

void VlcLog::attach(libvlc_instance_t *instance)
{
    // The level is read once: libvlc calls back from its own threads.
    static int level;
    level = wantedLevel();
    libvlc_log_set(instance, &VlcLog::onMessage, &level);
}

void VlcLog::onMessage(void *data, int level, const vlc_log_t *context, const char *format,
                       va_list args)
{
    const int wanted = *static_cast<const int *>(data);
    // -1 needs its own test: no libvlc level is below it, so the comparison alone would let
    // everything through.
    if (wanted < 0 || level < wanted)
        return;
    const char *module = nullptr;
    const char *file = nullptr;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    char lineText[1200];
    // snprintf returns the untruncated length, so a result of 1250 is capped at 1199 bytes below.
    const int length = std::snprintf(lineText, sizeof lineText, "libvlc %s %s: %s\n",
                                     module ? module : "?", levelName(level), text);
    // One write per line, so that lines from libvlc's threads do not interleave.
    if (length > 0)
        std::fwrite(lineText, 1, qMin<size_t>(size_t(length), sizeof lineText - 1), stderr);
}
