#include "fulllistener.h"

#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The queue of a backlog-0 listener takes one or two connections; a few more fillers make
// sure it is full whatever the kernel's rounding.
const int Fillers = 4;
} // namespace

FullListener::FullListener(const QString &address, quint16 port)
    : m_address(address)
    , m_port(port)
{
}

FullListener::~FullListener()
{
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool FullListener::start()
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_address.toLatin1().constData(), &addr.sin_addr) != 1) {
        m_error = QStringLiteral("not an IPv4 address: %1").arg(m_address);
        return false;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ||
        ::listen(m_listener, 0)) {
        m_error = QStringLiteral("cannot listen on %1:%2: %3")
                      .arg(m_address)
                      .arg(m_port)
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    for (int i = 0; i < Fillers; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        m_fillers << fd;
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    // Let the handshakes of the fillers that fit into the queue complete.
    QThread::msleep(200);
    return true;
}
