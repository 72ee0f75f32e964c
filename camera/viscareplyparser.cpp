#include "viscareplyparser.h"

namespace {
const unsigned char Terminator = 0xFF;
} // namespace

QList<QByteArray> ViscaReplyParser::feed(const QByteArray &bytes)
{
    QList<QByteArray> packets;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == Terminator) {
            if (!m_packet.isEmpty()) {
                m_packet.append(c);
                packets << m_packet;
                m_packet.clear();
            }
        } else if (b & 0x80) {
            // A header byte always starts a packet: whatever came before it without a
            // terminator was broken.
            m_packet = QByteArray(1, c);
        } else if (!m_packet.isEmpty()) {
            // Too long for VISCA: skipped up to the next header byte.
            if (m_packet.size() + 1 >= MaxPacketLength)
                m_packet.clear();
            else
                m_packet.append(c);
        }
    }
    return packets;
}

void ViscaReplyParser::reset()
{
    m_packet.clear();
}
