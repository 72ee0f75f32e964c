# What a Windows folder needs to run the program as it is: Qt's DLLs, the windows platform
# plugin and the Windows style, the compiler's runtime DLLs, VLC's libvlc.dll, libvlccore.dll and
# plugins from VLC_RUNTIME_DIR (the engine scripts/build-windows builds, or an unpacked VLC 3 for
# Windows), and the licence texts of VLC and FFmpeg. The same set is copied beside the program and
# the tests in the build folder, and installed beside the installed program.
set(VLC_RUNTIME_DIR "" CACHE PATH
    "VLC's runtime for Windows (libvlc.dll, libvlccore.dll, plugins/) to ship with the program")
set(QUILLMERA_VLC_PLUGINS "" CACHE STRING
    "KIND/NAME of the plugins shipped from VLC_RUNTIME_DIR/plugins (codec/avcodec is plugins/codec/libavcodec_plugin.dll); empty: all")
option(QUILLMERA_VLC_ALL_PLUGINS "Ship the whole plugins folder of VLC_RUNTIME_DIR" OFF)

set(QUILLMERA_QT_RUNTIME)
foreach(module Core Gui Widgets Network)
    list(APPEND QUILLMERA_QT_RUNTIME $<TARGET_FILE:Qt5::${module}>)
endforeach()
set(QUILLMERA_QT_PLATFORM_PLUGIN $<TARGET_FILE:Qt5::QWindowsIntegrationPlugin>)
set(QUILLMERA_QT_STYLE_PLUGIN $<TARGET_FILE:Qt5::QWindowsVistaStylePlugin>)

set(QUILLMERA_COMPILER_RUNTIME)
if(MINGW)
    foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
            message(FATAL_ERROR "The compiler's runtime ${dll} was not found")
        endif()
        get_filename_component(path "${path}" REALPATH)
        # Debian ships them with their debugging symbols (libstdc++: 24 MB, 4 MB without).
        set(stripped ${CMAKE_BINARY_DIR}/compiler-runtime/${dll})
        if(CMAKE_STRIP AND "${path}" IS_NEWER_THAN "${stripped}")
            file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/compiler-runtime)
            execute_process(COMMAND ${CMAKE_STRIP} --strip-debug -o ${stripped} ${path}
                RESULT_VARIABLE result)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${path}")
            endif()
        endif()
        if(EXISTS "${stripped}")
            set(path ${stripped})
        endif()
        list(APPEND QUILLMERA_COMPILER_RUNTIME ${path})
    endforeach()
endif()

set(QUILLMERA_VLC_RUNTIME)
if(VLC_RUNTIME_DIR)
    foreach(file libvlc.dll libvlccore.dll)
        if(NOT EXISTS "${VLC_RUNTIME_DIR}/${file}")
            message(FATAL_ERROR "VLC_RUNTIME_DIR holds no ${file}: name the folder of an "
                "unpacked VLC 3 for Windows")
        endif()
        list(APPEND QUILLMERA_VLC_RUNTIME "${VLC_RUNTIME_DIR}/${file}")
    endforeach()
    if(NOT IS_DIRECTORY "${VLC_RUNTIME_DIR}/plugins")
        message(FATAL_ERROR "VLC_RUNTIME_DIR holds no plugins/ folder")
    endif()
    # Only what the preview uses, by default: a VLC release's whole folder would bring its GPL
    # plugins and its own RTSP input, which outranks the project's and buffers a second.
    set(QUILLMERA_VLC_PLUGIN_FILES)
    if(QUILLMERA_VLC_PLUGINS AND NOT QUILLMERA_VLC_ALL_PLUGINS)
        foreach(plugin ${QUILLMERA_VLC_PLUGINS})
            get_filename_component(kind "${plugin}" DIRECTORY)
            get_filename_component(name "${plugin}" NAME)
            set(file "${VLC_RUNTIME_DIR}/plugins/${kind}/lib${name}_plugin.dll")
            if(NOT EXISTS "${file}")
                message(FATAL_ERROR "VLC_RUNTIME_DIR has no ${plugin} plugin (${file})")
            endif()
            list(APPEND QUILLMERA_VLC_PLUGIN_FILES "${kind}=${file}")
            list(APPEND QUILLMERA_VLC_RUNTIME_DEPENDS "${file}")
        endforeach()
    endif()
else()
    message(WARNING "No VLC_RUNTIME_DIR: the program will not start without a libvlc.dll")
endif()

# Licence texts shipped as LICENSE-<part>.txt: the engine's own (headed by the Debian source
# package it was built from), or the COPYING.txt of a VLC release.
set(QUILLMERA_LICENCE_FILES)
foreach(candidate "${VLC_RUNTIME_DIR}/LICENSE-VLC.txt" "${VLC_RUNTIME_DIR}/COPYING.txt")
    if(VLC_RUNTIME_DIR AND EXISTS "${candidate}")
        list(APPEND QUILLMERA_LICENCE_FILES "${candidate}=LICENSE-VLC.txt")
        break()
    endif()
endforeach()
if(QUILLMERA_FFMPEG_DIR AND EXISTS "${QUILLMERA_FFMPEG_DIR}/LICENSE-FFmpeg.txt")
    list(APPEND QUILLMERA_LICENCE_FILES "${QUILLMERA_FFMPEG_DIR}/LICENSE-FFmpeg.txt=LICENSE-FFmpeg.txt")
endif()

# quillmera_windows_runtime(TARGET DIR [QT_MODULES...]): TARGET copies the runtime, and the DLLs of
# the further Qt modules named, into DIR, so the programs built there run as they are.
function(quillmera_windows_runtime target dir)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
    foreach(module ${ARGN})
        list(APPEND QUILLMERA_QT_RUNTIME $<TARGET_FILE:Qt5::${module}>)
    endforeach()
    set(commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/platforms ${dir}/styles
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLMERA_QT_RUNTIME}
            ${QUILLMERA_COMPILER_RUNTIME} ${QUILLMERA_VLC_RUNTIME} ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLMERA_QT_PLATFORM_PLUGIN}
            ${dir}/platforms
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLMERA_QT_STYLE_PLUGIN} ${dir}/styles)
    if(QUILLMERA_VLC_PLUGIN_FILES)
        foreach(entry ${QUILLMERA_VLC_PLUGIN_FILES})
            string(REGEX MATCH "^[^=]*" kind "${entry}")
            string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
            list(APPEND commands
                COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/plugins/${kind}
                COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${dir}/plugins/${kind})
        endforeach()
    elseif(VLC_RUNTIME_DIR)
        list(APPEND commands
            COMMAND ${CMAKE_COMMAND} -E copy_directory ${VLC_RUNTIME_DIR}/plugins ${dir}/plugins)
    endif()
    add_custom_command(OUTPUT ${stamp} ${commands}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${QUILLMERA_QT_RUNTIME} ${QUILLMERA_COMPILER_RUNTIME} ${QUILLMERA_VLC_RUNTIME}
            ${QUILLMERA_VLC_RUNTIME_DEPENDS}
        COMMENT "Copying Qt's and the compiler's runtime into ${dir}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()

function(quillmera_install_windows_runtime)
    install(FILES ${QUILLMERA_QT_RUNTIME} ${QUILLMERA_COMPILER_RUNTIME} ${QUILLMERA_VLC_RUNTIME}
        DESTINATION .)
    foreach(entry ${QUILLMERA_LICENCE_FILES})
        string(REGEX REPLACE "=[^=]*$" "" file "${entry}")
        string(REGEX REPLACE "^.*=" "" name "${entry}")
        install(FILES "${file}" DESTINATION . RENAME "${name}")
    endforeach()
    install(FILES ${QUILLMERA_QT_PLATFORM_PLUGIN} DESTINATION platforms)
    install(FILES ${QUILLMERA_QT_STYLE_PLUGIN} DESTINATION styles)
    if(QUILLMERA_VLC_PLUGIN_FILES)
        foreach(entry ${QUILLMERA_VLC_PLUGIN_FILES})
            string(REGEX MATCH "^[^=]*" kind "${entry}")
            string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
            install(FILES ${file} DESTINATION plugins/${kind})
        endforeach()
    elseif(VLC_RUNTIME_DIR)
        install(DIRECTORY ${VLC_RUNTIME_DIR}/plugins DESTINATION .)
    endif()
endfunction()
