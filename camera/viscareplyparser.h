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
    QList<QByteArray> feed(const char *data, qint64 size);
    QList<QByteArray> feed(const QByteArray &bytes)
    {
        return feed(bytes.constData(), bytes.size());
    }
    void reset() { m_length = 0; }

private:
    // A started packet without its terminator; none (0) while bytes are skipped. A fixed
    // buffer: a flood of garbage costs no allocation.
    char m_packet[MaxPacketLength];
    int m_length = 0;
};

#endif // VISCAREPLYPARSER_H
