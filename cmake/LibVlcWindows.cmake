# libvlc for a Windows build: the headers and import libraries of a VLC SDK folder (include/vlc,
# lib/libvlc.dll.a or libvlc.lib). scripts/build-windows names the SDK of the engine it builds
# from Debian's sources; a packager or a build on Windows names the sdk folder of a VLC 3 release.
set(VLC_SDK_DIR "" CACHE PATH "VLC SDK folder holding include/vlc and lib/libvlc.lib")

# The SDK folder is where it is, not below a cross build's root path.
set(sdk_options)
if(VLC_SDK_DIR)
    set(sdk_options NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
# Found again when VLC_SDK_DIR changes, not kept from an earlier SDK.
if(NOT "${QUILLMERA_VLC_SDK_FOUND_IN}" STREQUAL "${VLC_SDK_DIR}")
    unset(LIBVLC_INCLUDE_DIR CACHE)
    unset(LIBVLC_LIBRARY CACHE)
    unset(LIBVLCCORE_LIBRARY CACHE)
endif()
set(QUILLMERA_VLC_SDK_FOUND_IN "${VLC_SDK_DIR}" CACHE INTERNAL "")
find_path(LIBVLC_INCLUDE_DIR vlc/vlc.h HINTS "${VLC_SDK_DIR}/include" ${sdk_options})
find_library(LIBVLC_LIBRARY NAMES libvlc.dll.a libvlc vlc HINTS "${VLC_SDK_DIR}/lib" ${sdk_options})
if(NOT LIBVLC_INCLUDE_DIR OR NOT LIBVLC_LIBRARY)
    message(FATAL_ERROR "libvlc not found: set VLC_SDK_DIR to a VLC SDK folder (the one holding "
        "include/vlc/vlc.h and lib/libvlc.lib); scripts/build-windows builds one")
endif()

add_library(Vlc::libvlc UNKNOWN IMPORTED)
set_target_properties(Vlc::libvlc PROPERTIES
    IMPORTED_LOCATION "${LIBVLC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIBVLC_INCLUDE_DIR}")
add_library(Vlc::headers INTERFACE IMPORTED)
set_target_properties(Vlc::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LIBVLC_INCLUDE_DIR}")

# What a VLC plugin builds against (the project's RTSP input): the plugin headers and libvlccore.
find_library(LIBVLCCORE_LIBRARY NAMES libvlccore.dll.a libvlccore vlccore
    HINTS "${VLC_SDK_DIR}/lib" ${sdk_options})
if(LIBVLCCORE_LIBRARY AND EXISTS "${LIBVLC_INCLUDE_DIR}/vlc/plugins/vlc_plugin.h")
    add_library(Vlc::plugin UNKNOWN IMPORTED)
    set_target_properties(Vlc::plugin PROPERTIES
        IMPORTED_LOCATION "${LIBVLCCORE_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${LIBVLC_INCLUDE_DIR}/vlc/plugins"
        INTERFACE_COMPILE_DEFINITIONS "__PLUGIN__;_WIN32_WINNT=0x0601")
endif()

# A static FFmpeg for Windows (include/, lib/libavformat.a ...), for the project's RTSP input:
# scripts/build-windows names the one it builds with the engine.
set(QUILLMERA_FFMPEG_DIR "" CACHE PATH
    "A static FFmpeg for Windows (include/, lib/libavformat.a ...) for the project's RTSP input")
