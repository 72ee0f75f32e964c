#include "viscareplyparser.h"

namespace {
const unsigned char Terminator = 0xFF;
} // namespace

QList<QByteArray> ViscaReplyParser::feed(const char *data, qint64 size)
{
    QList<QByteArray> packets;
    for (qint64 i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == Terminator) {
            if (m_length > 0) {
                m_packet[m_length++] = data[i];
                packets << QByteArray(m_packet, m_length);
                m_length = 0;
            }
        } else if (b & 0x80) {
            // A header byte always starts a packet: whatever came before it without a
            // terminator was broken.
            m_packet[0] = data[i];
            m_length = 1;
        } else if (m_length > 0) {
            // Too long for VISCA: skipped up to the next header byte.
            if (m_length + 1 >= MaxPacketLength)
                m_length = 0;
            else
                m_packet[m_length++] = data[i];
        }
    }
    return packets;
}
