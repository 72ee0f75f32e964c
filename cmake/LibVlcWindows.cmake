# libvlc for a Windows build. With VLC_SDK_DIR naming a VLC SDK (include/vlc, lib/libvlc.lib or
# libvlc.dll.a), the build uses it, as a Windows user's build does. A MinGW-w64 build without
# one links an import library of libvlc.dll made from cmake/libvlc.def, with the host's libvlc
# headers (Debian's libvlc-dev); libvlc.dll itself comes with VLC at run time.
set(VLC_SDK_DIR "" CACHE PATH "VLC SDK folder holding include/vlc and lib/libvlc.lib")
set(QUILLMERA_VLC_IMPORT_LIBRARY OFF)

if(VLC_SDK_DIR OR NOT MINGW)
    # The SDK folder is where it is, not below a cross build's root path.
    set(sdk_options)
    if(VLC_SDK_DIR)
        set(sdk_options NO_CMAKE_FIND_ROOT_PATH)
    endif()
    find_path(LIBVLC_INCLUDE_DIR vlc/vlc.h HINTS "${VLC_SDK_DIR}/include" ${sdk_options})
    find_library(LIBVLC_LIBRARY NAMES libvlc vlc HINTS "${VLC_SDK_DIR}/lib" ${sdk_options})
    if(NOT LIBVLC_INCLUDE_DIR OR NOT LIBVLC_LIBRARY)
        message(FATAL_ERROR "libvlc not found: set VLC_SDK_DIR to the VLC SDK folder "
            "(the one holding include/vlc/vlc.h and lib/libvlc.lib)")
    endif()
else()
    # The host's headers are copied into the build folder: adding the host's include folder
    # itself would put its C library's headers before MinGW's.
    find_path(LIBVLC_HOST_INCLUDE_DIR vlc/vlc.h PATHS /usr/include NO_DEFAULT_PATH
        NO_CMAKE_FIND_ROOT_PATH)
    if(NOT LIBVLC_HOST_INCLUDE_DIR)
        message(FATAL_ERROR "libvlc headers not found: install libvlc-dev, or set VLC_SDK_DIR "
            "to a VLC SDK folder")
    endif()
    if(NOT QUILLMERA_DLLTOOL)
        find_program(QUILLMERA_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
    endif()
    set(sdk ${CMAKE_BINARY_DIR}/vlc-import)
    file(MAKE_DIRECTORY ${sdk}/include ${sdk}/lib)
    file(COPY ${LIBVLC_HOST_INCLUDE_DIR}/vlc DESTINATION ${sdk}/include
        FILES_MATCHING PATTERN "*.h" PATTERN "plugins" EXCLUDE)
    set(def ${CMAKE_CURRENT_LIST_DIR}/libvlc.def)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    execute_process(
        COMMAND ${QUILLMERA_DLLTOOL} -d ${def} -l ${sdk}/lib/libvlc.dll.a -D libvlc.dll
        RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dlltool could not make the libvlc import library: ${error}")
    endif()
    set(LIBVLC_INCLUDE_DIR ${sdk}/include)
    set(LIBVLC_LIBRARY ${sdk}/lib/libvlc.dll.a)
    set(QUILLMERA_VLC_IMPORT_LIBRARY ON)
    message(STATUS "libvlc: import library from cmake/libvlc.def (no VLC_SDK_DIR)")
endif()

add_library(Vlc::libvlc UNKNOWN IMPORTED)
set_target_properties(Vlc::libvlc PROPERTIES
    IMPORTED_LOCATION "${LIBVLC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIBVLC_INCLUDE_DIR}")
add_library(Vlc::headers INTERFACE IMPORTED)
set_target_properties(Vlc::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LIBVLC_INCLUDE_DIR}")
