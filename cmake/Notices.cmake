# The project's own terms (LICENSE: MIT, Quillmera) go with every install. A Windows folder also
# gets THIRD-PARTY-NOTICES.txt and SOURCE-OFFER.txt, written at install time from the files the
# folder then holds (cmake/notices/ThirdPartyNotices.cmake), so `cmake --install` and the
# installer CPack makes carry the notices of exactly what they ship. Included after every part
# of the tree has declared what it installs: the notices are the install's last step.
if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmera-recal)
    return()
endif()

set(QUILLMERA_RUNTIME_NOTICES_DIR "" CACHE PATH
    "The compiler runtime's licences and source record (scripts/build-windows makes them)")
set(QUILLMERA_SOURCE_OFFER_CONTACT
    "Quillmera customer support, at the address given with your product; subject: source code request"
    CACHE STRING "Where the written source offer shipped with the Windows package is honoured")

get_filename_component(qt_prefix "${Qt5_DIR}/../../.." ABSOLUTE)
set(notices_settings "
    set(NOTICES_FOLDER \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(NOTICES_PROGRAM [[Quillmera Camera Focus Recalibration Tool ${PROJECT_VERSION}]])
    set(NOTICES_BUNDLE [[${QUILLMERA_SOURCE_BUNDLE}]])
    set(NOTICES_CONTACT [[${QUILLMERA_SOURCE_OFFER_CONTACT}]])
    set(NOTICES_QT_PREFIX [[${qt_prefix}]])
    set(NOTICES_QT_VERSION [[${Qt5Core_VERSION}]])
    set(NOTICES_FFMPEG_DIR [[${QUILLMERA_FFMPEG_DIR}]])
    set(NOTICES_RTSP_FFMPEG libavformat.a libavcodec.a libavutil.a)
    set(NOTICES_VLC_DIR [[${VLC_RUNTIME_DIR}]])
    set(NOTICES_RUNTIME_DIR [[${QUILLMERA_RUNTIME_NOTICES_DIR}]])
    set(NOTICES_NSIS_COPYRIGHT /usr/share/doc/nsis/copyright)")
install(CODE "${notices_settings}
    include([[${CMAKE_CURRENT_LIST_DIR}/notices/ThirdPartyNotices.cmake]])")

# The corresponding source of the package's LGPL and GPL parts, beside the installer: the
# Debian source archives scripts/build-windows built from (kept in its cache), the project's
# own source, and how each part was configured. `cpack` and this target make the two files.
set(notice_dirs)
foreach(dir "${qt_prefix}/notices" "${QUILLMERA_FFMPEG_DIR}/notices" "${VLC_RUNTIME_DIR}/notices"
        "${QUILLMERA_RUNTIME_NOTICES_DIR}")
    if(EXISTS "${dir}/store.txt")
        list(APPEND notice_dirs "${dir}")
    endif()
endforeach()
add_custom_target(quillmera-source-bundle
    COMMAND ${CMAKE_COMMAND}
        -DBUNDLE=${CMAKE_BINARY_DIR}/${QUILLMERA_SOURCE_BUNDLE}
        -DNAME=${QUILLMERA_PACKAGE_FILE_NAME}-source
        -DPROJECT_DIR=${PROJECT_SOURCE_DIR}
        -DPROJECT_NAME_VERSION=quillmera-recal-${PROJECT_VERSION}
        "-DNOTICE_DIRS=${notice_dirs}"
        -P ${CMAKE_CURRENT_LIST_DIR}/notices/SourceBundle.cmake
    COMMENT "Making ${QUILLMERA_SOURCE_BUNDLE}, the corresponding source of the Windows package"
    VERBATIM)
