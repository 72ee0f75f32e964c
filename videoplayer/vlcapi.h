#ifndef VLCAPI_H
#define VLCAPI_H

// libvlc's API as the library's sources include it: its headers use the POSIX ssize_t, which
// MSVC lacks.
#if defined(_MSC_VER)
#include <BaseTsd.h>
typedef SSIZE_T ssize_t;
#endif
#include <vlc/vlc.h>

#endif // VLCAPI_H
