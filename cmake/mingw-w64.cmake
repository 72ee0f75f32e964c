# Cross-compiling the Windows program on Linux with MinGW-w64 (POSIX threads) and a Qt built for
# it (scripts/build-windows makes one). Windows executables built here run under Wine: tests and
# build-time tools go through CMAKE_CROSSCOMPILING_EMULATOR.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH=QT_PREFIX ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${mingw_triplet}-gcc-posix ${mingw_triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_triplet}-g++-posix ${mingw_triplet}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_triplet}-windres REQUIRED)
# The suffixed compiler names hide the binutils' prefix from CMake; name them here.
foreach(tool ar ranlib strip objdump objcopy nm dlltool)
    string(TOUPPER ${tool} var)
    find_program(CMAKE_${var} NAMES ${mingw_triplet}-${tool} REQUIRED)
endforeach()

# Wine, through a wrapper that gives each run a Wine prefix of its own (unless WINEPREFIX is set)
# and ends that prefix's wineserver afterwards.
find_program(QUILLMERA_WINE NAMES wine)
if(QUILLMERA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()

# Libraries and headers come from the MinGW sysroot and the prefixes given (Qt's among them);
# the host's programs (Qt's moc, rcc, uic) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
