#include "viscaframer.h"

namespace {

bool isHeader(unsigned char b)
{
    return b >= 0x80 && b <= 0x8F;
}

} // namespace

QList<ViscaFramer::Piece> ViscaFramer::feed(const QByteArray &bytes)
{
    QList<Piece> out;
    auto dropCurrent = [&](const char *note) {
        if (!m_current.isEmpty())
            out.append({m_current, false, note});
        m_current.clear();
    };
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool inFrame = !m_current.isEmpty() && isHeader(uchar(m_current.at(0)));
        if (!inFrame) {
            if (isHeader(b)) {
                dropCurrent("garbage before header");
                m_current.append(c);
            } else {
                m_current.append(c);
                if (b == 0xFF || m_current.size() >= MaxGarbage)
                    dropCurrent("garbage before header");
            }
            continue;
        }
        if (isHeader(b)) {
            // A controller gave up on a frame and began the next one.
            dropCurrent("frame cut by a new header");
            m_current.append(c);
            continue;
        }
        m_current.append(c);
        if (b == 0xFF) {
            out.append({m_current, true, ""});
            m_current.clear();
        } else if (m_current.size() >= MaxFrameLength) {
            // Too long to be a frame: answered as one so the controller hears of it.
            out.append({m_current, true, ""});
            m_current.clear();
        }
    }
    return out;
}
