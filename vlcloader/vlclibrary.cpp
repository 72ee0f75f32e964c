/*
 * Defines the libvlc functions the program calls and passes each call on to the export of the same
 * name in a libvlc.dll loaded at run time. One macro list is expanded three times, to declare the
 * pointers, look them up and define the forwarders, so the three stay in step. libvlc_new is
 * handled apart from the list because it triggers the load and can report failure by returning
 * null. The forwarders use their pointers without a check, so a load must have succeeded before
 * one of them is called.
 */
#include "vlclibrary.h"

#include <windows.h>
// libvlc's headers use the POSIX ssize_t, which MSVC lacks.
#if defined(_MSC_VER)
#include <BaseTsd.h>
// Has to stand before vlc/vlc.h is included, since the declarations there already use the name.
typedef SSIZE_T ssize_t;
#endif
#include <vlc/vlc.h>

// Every libvlc function the programs call but libvlc_new (the tool's window output and Focus
// Check's callbacks alike): name, result, parameters, arguments.
#define QUILLMERA_VLC_FUNCTIONS(F)                                                                 \
    F(libvlc_release, void, (libvlc_instance_t * instance), (instance))                            \
    F(libvlc_log_set, void, (libvlc_instance_t * instance, libvlc_log_cb cb, void *data),          \
      (instance, cb, data))                                                                        \
    F(libvlc_log_get_context, void,                                                                \
      (const libvlc_log_t *ctx, const char **module, const char **file, unsigned *line),           \
      (ctx, module, file, line))                                                                   \
    F(libvlc_media_new_location, libvlc_media_t *,                                                 \
      (libvlc_instance_t * instance, const char *mrl), (instance, mrl))                            \
    F(libvlc_media_release, void, (libvlc_media_t * media), (media))                               \
    F(libvlc_media_retain, void, (libvlc_media_t * media), (media))                                \
    F(libvlc_media_tracks_get, unsigned,                                                           \
      (libvlc_media_t * media, libvlc_media_track_t * **tracks), (media, tracks))                  \
    F(libvlc_media_tracks_release, void, (libvlc_media_track_t * *tracks, unsigned count),         \
      (tracks, count))                                                                             \
    F(libvlc_media_player_get_media, libvlc_media_t *, (libvlc_media_player_t * player), (player)) \
    F(libvlc_media_player_new_from_media, libvlc_media_player_t *, (libvlc_media_t * media),       \
      (media))                                                                                     \
    F(libvlc_media_player_release, void, (libvlc_media_player_t * player), (player))               \
    F(libvlc_media_player_set_hwnd, void, (libvlc_media_player_t * player, void *drawable),        \
      (player, drawable))                                                                          \
    F(libvlc_media_player_play, int, (libvlc_media_player_t * player), (player))                   \
    F(libvlc_media_player_stop, void, (libvlc_media_player_t * player), (player))                  \
    F(libvlc_video_set_callbacks, void,                                                            \
      (libvlc_media_player_t * player, libvlc_video_lock_cb lock, libvlc_video_unlock_cb unlock,   \
       libvlc_video_display_cb display, void *opaque),                                             \
      (player, lock, unlock, display, opaque))                                                     \
    F(libvlc_video_set_format_callbacks, void,                                                     \
      (libvlc_media_player_t * player, libvlc_video_format_cb setup,                               \
       libvlc_video_cleanup_cb cleanup),                                                           \
      (player, setup, cleanup))                                                                    \
    F(libvlc_media_player_event_manager, libvlc_event_manager_t *,                                 \
      (libvlc_media_player_t * player), (player))                                                  \
    F(libvlc_event_attach, int,                                                                    \
      (libvlc_event_manager_t * events, libvlc_event_type_t type, libvlc_callback_t callback,      \
       void *data),                                                                                \
      (events, type, callback, data))                                                              \
    F(libvlc_event_detach, void,                                                                   \
      (libvlc_event_manager_t * events, libvlc_event_type_t type, libvlc_callback_t callback,      \
       void *data),                                                                                \
      (events, type, callback, data))

namespace {

struct Functions
{
    // Written by hand because it is not in the list, so its lookup below is by hand too.
    libvlc_instance_t *(*libvlc_new)(int argc, const char *const *argv) = nullptr;
// The entry for libvlc_media_player_play becomes int
// (*libvlc_media_player_play)(libvlc_media_player_t *player) = nullptr; the args part is not used
// here.
#define QUILLMERA_VLC_POINTER(name, result, params, args) result(*name) params = nullptr;
    QUILLMERA_VLC_FUNCTIONS(QUILLMERA_VLC_POINTER)
#undef QUILLMERA_VLC_POINTER
};

// Stays all null until a load has found every function, and is not written again after that.
Functions functions;

// Fills the shared table only when every lookup succeeds; on either failure it returns false and
// leaves the table as it was.
bool loadFunctions()
{
    // Neither a missing DLL nor a broken one may bring up the system's own error box.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The program's folder comes first in this search, as it does for the DLLs the program
    // itself imports.
    HMODULE library = LoadLibraryW(L"libvlc.dll");
    // The error mode belongs to the whole process, so it is put back before the result is tested,
    // which covers the failure path as well.
    SetErrorMode(oldMode);
    if (!library)
        return false;
    // Lookups go into a local copy, so an incomplete set never reaches the forwarders.
    Functions found;
    found.libvlc_new = reinterpret_cast<libvlc_instance_t *(*)(int, const char *const *)>(
        reinterpret_cast<void *>(GetProcAddress(library, "libvlc_new")));
    bool complete = found.libvlc_new != nullptr;
// #name turns the list entry into the export's name as a string. A missing export does not end the
// lookups, but complete stays false from then on.
#define QUILLMERA_VLC_RESOLVE(name, result, params, args)                                          \
    found.name = reinterpret_cast<result(*) params>(                                               \
        reinterpret_cast<void *>(GetProcAddress(library, #name)));                                 \
    complete = complete && found.name;
    QUILLMERA_VLC_FUNCTIONS(QUILLMERA_VLC_RESOLVE)
#undef QUILLMERA_VLC_RESOLVE
    if (!complete) {
        // No pointer into the DLL outlives this, as found is dropped on return.
        FreeLibrary(library);
        return false;
    }
    // The module handle is not kept and the DLL stays loaded, which these pointers rely on.
    functions = found;
    return true;
}

} // namespace

bool VlcLibrary::load()
{
    // C++ initialises a local static once, even if several threads arrive together. A failure is
    // remembered too: later calls return false without trying again.
    static const bool loaded = loadFunctions();
    return loaded;
}

extern "C" {

// The engine's first function loads the library; the program calls the others only once it
// has an engine.
libvlc_instance_t *libvlc_new(int argc, const char *const *argv)
{
    // A failed load looks to the caller like an engine that could not be created: null in both
    // cases.
    return VlcLibrary::load() ? functions.libvlc_new(argc, argv) : nullptr;
}

// args carries its own parentheses, so the stop entry's body becomes return
// functions.libvlc_media_player_stop(player); C++ allows returning a void expression from a void
// function.
#define QUILLMERA_VLC_FORWARD(name, result, params, args)                                          \
    result name params                                                                             \
    {                                                                                              \
        return functions.name args;                                                                \
    }
// A function added to the list gets its forwarder here, and also becomes one the DLL must export
// for the load to succeed.
QUILLMERA_VLC_FUNCTIONS(QUILLMERA_VLC_FORWARD)
#undef QUILLMERA_VLC_FORWARD

} // extern "C"
