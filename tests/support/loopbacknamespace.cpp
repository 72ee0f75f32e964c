/*
 * unshare() detaches the caller from the machine's network, then two ioctl calls on a short-lived
 * socket set the loopback up; error must not be null, as failures are written through it.
 */
#include "loopbacknamespace.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool LoopbackNamespace::enter(QString *error)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *error = QStringLiteral("cannot make a network namespace (needs root): %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A new namespace has its loopback down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // The flags were read first so that this adds IFF_UP and keeps the others.
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    // errno is read before close(), which could overwrite it.
    if (!up)
        *error = QStringLiteral("cannot bring the loopback up: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return up;
}
