#ifndef STREAMADDRESS_H
#define STREAMADDRESS_H

#include <QString>

// The camera's live stream: rtsp://A/1 for the camera address A exactly as typed (not trimmed,
// not checked). An IPv6 literal needs brackets to be a valid address; a host name, an IPv4
// literal and anything else go in as they are.
namespace StreamAddress {

QString forCamera(const QString &cameraAddress);

} // namespace StreamAddress

#endif // STREAMADDRESS_H
