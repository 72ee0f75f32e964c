#ifndef SESSIONCHANNEL_H
#define SESSIONCHANNEL_H

#include <QString>

class QLocalSocket;

// Where the programs of one user's desktop session meet: the name Quillmera Focus Check
// listens on, and the check that a peer is that user.
class SessionChannel
{
public:
    // A socket in the user's runtime folder (or the temporary folder) named for the user and
    // the desktop session on Unix; a named pipe named for both on Windows.
    static QString serverName();
    // Whether the listening end may be told anything: on Unix its socket is the user's own.
    static bool serverIsOwnUsers(const QString &name);
    // Whether the process at the other end of a connected socket runs as this user (where the
    // system tells; elsewhere the channel's access rights have decided already).
    static bool peerIsOwnUser(const QLocalSocket &socket);
};

#endif // SESSIONCHANNEL_H
