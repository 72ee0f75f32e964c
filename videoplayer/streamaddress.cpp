/*
 * Joins the typed address into an RTSP URL, parsing it only to decide on brackets.
 */
#include "streamaddress.h"

#include <QHostAddress>

namespace StreamAddress {

QString forCamera(const QString &cameraAddress)
{
    QString host = cameraAddress;
    QHostAddress literal;
    // Without brackets the literal's colons would read as a port separator: ::1 becomes [::1].
    if (literal.setAddress(cameraAddress) && literal.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + cameraAddress + QLatin1Char(']');
    return QStringLiteral("rtsp://") + host + QLatin1Char('/') + QString::number(1);
}

} // namespace StreamAddress
