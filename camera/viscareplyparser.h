#ifndef VISCAREPLYPARSER_H
#define VISCAREPLYPARSER_H

#include <QByteArray>
#include <QList>

// Cuts what the camera sends into reply packets: a header byte (0x80..0xFE), data bytes below
// 0x80, and the terminator 0xFF. Reads may split a packet or carry several. Bytes outside a
// packet, and packets longer than VISCA allows, are dropped, so a stream of garbage costs no
// memory and the next good packet is found again.
class ViscaReplyParser
{
public:
    static constexpr int MaxPacketLength = 16;

    // The packets completed by these bytes, in the order they came.
    QList<QByteArray> feed(const QByteArray &bytes);
    void reset();

private:
    // A started packet, never longer than MaxPacketLength; empty while bytes are skipped.
    QByteArray m_packet;
};

#endif // VISCAREPLYPARSER_H
