# The Windows installer: `cpack` in a Windows build folder makes
# quillmera-recal-<version>-win64.exe with NSIS. It shows the project's licence, installs the
# folder `cmake --install` lays out, Start-menu shortcuts that start the programs in that folder
# (the tool opens its calibration sheet from the working directory) and open the licence and
# the third-party notices, and an uninstaller; /S installs or uninstalls silently and /D=FOLDER
# picks the folder.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME quillmera-recal)
set(CPACK_PACKAGE_VENDOR Quillmera)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quillmera Camera Recalibration Tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(QUILLMERA_PACKAGE_FILE_NAME quillmera-recal-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${QUILLMERA_PACKAGE_FILE_NAME})
# The corresponding source of its LGPL and GPL parts, made beside it (cmake/Notices.cmake).
set(QUILLMERA_SOURCE_BUNDLE ${QUILLMERA_PACKAGE_FILE_NAME}-source.tar)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quillmera Camera Recalibration Tool")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY quillmera-recal)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_NSIS_PACKAGE_NAME "Quillmera Camera Recalibration Tool")
set(CPACK_NSIS_DISPLAY_NAME "Quillmera Camera Recalibration Tool")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/quillmera-recal.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/quillmera-recal.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME quillmera-recal.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for a 64-bit program: it runs where 32-bit programs cannot (a 64-bit-only
# Wine) and installs into the 64-bit program folder and registry view.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MODIFY_PATH OFF)
# The shortcut is made here rather than from CPACK_PACKAGE_EXECUTABLES so that its working
# folder is certainly the install folder (NSIS takes the output path current at creation).
set(CPACK_NSIS_CREATE_ICONS_EXTRA [[
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Quillmera Camera Recalibration Tool.lnk" "$INSTDIR\quillmera-recal.exe"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Quillmera Focus Check.lnk" "$INSTDIR\quillmera-focus.exe"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Licence.lnk" "$INSTDIR\LICENSE.txt"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Third-Party Notices.lnk" "$INSTDIR\THIRD-PARTY-NOTICES.txt"
]])
# The vendor's registry key goes with its last program.
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[
  Delete "$SMPROGRAMS\$MUI_TEMP\Quillmera Camera Recalibration Tool.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Quillmera Focus Check.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Licence.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Third-Party Notices.lnk"
  DeleteRegKey /ifempty SHCTX "Software\Quillmera"
]])
set(CPACK_STRIP_FILES ON)
# The project's terms, with Windows line ends: the installer's licence page and LICENSE.txt in
# the installed folder.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The NSIS lines above reach the installer script as they are written here.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
