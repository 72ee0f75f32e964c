/*
 * Builds the name both ends meet at from the user and the desktop session, and compares user ids
 * across the connection where the system gives them. Each program works the name out for itself,
 * so they meet only if they see the same environment values. On Unix the name is a full socket
 * path, so the owner check can look at it as a file.
 */
#include "sessionchannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QtGlobal>
#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// Only what any file system and pipe name takes.
QString tidy(QString text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]"));
    // A display of :0 becomes _0. The cut keeps the name short, as a Unix socket path has room for
    // only about a hundred bytes.
    return text.replace(other, QStringLiteral("_")).left(40);
}

} // namespace

QString SessionChannel::serverName()
{
#if defined(Q_OS_WIN)
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return QStringLiteral("quillmera-focus-%1-%2")
        .arg(tidy(qEnvironmentVariable("USERNAME")))
        .arg(session);
#else
    // The runtime folder is the user's alone; the temporary folder is shared, which the owner
    // check below covers.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    // User 1000, session 3 and display wayland-0 give quillmera-focus-1000-3-wayland-0 in the
    // folder.
    return QStringLiteral("%1/quillmera-focus-%2-%3-%4")
        .arg(folder)
        .arg(::getuid())
        .arg(tidy(session), tidy(display));
#endif
}

bool SessionChannel::serverIsOwnUsers(const QString &name)
{
#if defined(Q_OS_WIN)
    // The pipe's access rights admit this user only.
    Q_UNUSED(name);
    return true;
#else
    const QFileInfo info(name);
    return info.exists() && info.ownerId() == ::getuid();
#endif
}

bool SessionChannel::peerIsOwnUser(const QLocalSocket &socket)
{
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The ids start at zero, which is root's, so a failed call is answered before anything is
    // compared.
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return false;
    return credentials.uid == ::getuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(socket.socketDescriptor()), &uid, &gid) == 0 && uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}
