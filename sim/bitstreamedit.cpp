/*
 * Edits three kinds of stream data: H.264 byte streams, a transport packet holding a PMT, and SDP
 * text. For H.264, the buffer is split at its start codes and each sequence parameter set is
 * unescaped, parsed up to its VUI flag, cut there and escaped again, while other units are copied.
 * The PMT is rewritten inside the caller's packet, whereas the other edits return a new array. The
 * functions keep no state between calls.
 */
#include "bitstreamedit.h"

#include <QRegularExpression>
#include <cstring>

namespace {

// The RBSP of a NAL unit: its bytes without the emulation prevention bytes (00 00 03).
std::vector<unsigned char> toRbsp(const unsigned char *p, int size)
{
    std::vector<unsigned char> out;
    int zeros = 0;
    for (int i = 0; i < size; ++i) {
        // The count restarts after a dropped 03, so 00 00 03 00 00 03 gives four zero bytes.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// The inverse of toRbsp(): a byte of 0 to 3 after two zeros gets a 03 before it, so 00 00 01
// becomes 00 00 03 01. Without this the payload could contain a start code and be split there.
QByteArray fromRbsp(const std::vector<unsigned char> &rbsp)
{
    QByteArray out;
    int zeros = 0;
    for (unsigned char byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.append(char(3));
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.append(char(byte));
    }
    return out;
}

// Reads from the highest bit of each byte down. Reading past the end returns 0 and sets overrun,
// which stays set, so a parser can run through and check it once at the end. The data is held by
// reference and must outlive the reader.
struct BitReader
{
    const std::vector<unsigned char> &data;
    size_t bit = 0;
    bool overrun = false;

    unsigned u(int n)
    {
        unsigned v = 0;
        while (n-- > 0) {
            if (bit >= data.size() * 8) {
                overrun = true;
                return 0;
            }
            v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return v;
    }
    // An Exp-Golomb number: n leading zeros, a one, then n more bits added to 2^n - 1. The bits
    // 00101 have n = 2 and give 3 + 1 = 4.
    unsigned ue()
    {
        int zeros = 0;
        while (u(1) == 0) {
            // The limit of 31 zeros keeps the shift below within 32 bits.
            if (overrun || ++zeros > 31) {
                overrun = true;
                return 0;
            }
        }
        return ((1u << zeros) - 1) + u(zeros);
    }
};

// The bit at which an H.264 SPS's vui_parameters_present_flag stands (after the NAL header
// byte), or 0 when the SPS cannot be read that far (scaling matrices are not parsed).
size_t vuiFlagBit(const std::vector<unsigned char> &rbsp)
{
    BitReader b{rbsp};
    b.u(8); // NAL header
    const unsigned profile = b.u(8);
    b.u(16); // constraint flags, level
    b.ue();  // seq_parameter_set_id
    // These profiles carry chroma format, bit depths and scaling flags here; the others go
    // straight on to the frame number field.
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        if (b.ue() == 3) // chroma_format_idc
            b.u(1);
        b.ue();
        b.ue();
        b.u(1);
        if (b.u(1)) // seq_scaling_matrix_present_flag
            return 0;
        break;
    default:
        break;
    }
    b.ue(); // log2_max_frame_num_minus4
    const unsigned pocType = b.ue();
    if (pocType == 0) {
        b.ue();
    } else if (pocType == 1) {
        b.u(1);
        b.ue(); // offset_for_non_ref_pic (se, same length)
        b.ue();
        const unsigned cycle = b.ue();
        // A damaged SPS can give a huge count, so the loop also ends at the first overrun.
        for (unsigned i = 0; i < cycle && !b.overrun; ++i)
            b.ue();
    }
    b.ue(); // max_num_ref_frames
    b.u(1);
    b.ue();      // width in macroblocks
    b.ue();      // height in map units
    if (!b.u(1)) // frame_mbs_only_flag
        b.u(1);
    b.u(1);       // direct_8x8_inference_flag
    if (b.u(1)) { // frame_cropping_flag
        b.ue();
        b.ue();
        b.ue();
        b.ue();
    }
    // The next unread bit is the flag itself. Zero is free to mean failure because the header byte
    // has been read by now.
    return b.overrun ? 0 : b.bit;
}

// Cuts the SPS at its VUI flag, or returns it unchanged when the flag cannot be located.
QByteArray spsWithoutVui(const unsigned char *nal, int size)
{
    const std::vector<unsigned char> rbsp = toRbsp(nal, size);
    const size_t at = vuiFlagBit(rbsp);
    if (at == 0)
        return QByteArray(reinterpret_cast<const char *>(nal), size);
    // The bits up to the flag, the flag cleared, the stop bit, zeros to the byte's end.
    std::vector<unsigned char> out((at + 2 + 7) / 8, 0);
    for (size_t i = 0; i < at; ++i)
        if ((rbsp[i / 8] >> (7 - i % 8)) & 1)
            out[i / 8] |= 0x80 >> (i % 8);
    // The stop bit follows the cleared flag. With at = 90 the buffer has 12 bytes, the flag is bit
    // 2 of byte 11 and the stop bit is 0x10 in that byte. The last byte is thus never zero.
    out[(at + 1) / 8] |= 0x80 >> ((at + 1) % 8);
    return fromRbsp(out);
}

// The MPEG-2 CRC of PSI sections.
quint32 crc32Mpeg(const unsigned char *p, int size)
{
    quint32 crc = 0xFFFFFFFF;
    for (int i = 0; i < size; ++i) {
        crc ^= quint32(p[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

} // namespace

QByteArray BitstreamEdit::withoutVui(const QByteArray &annexB)
{
    const auto *p = reinterpret_cast<const unsigned char *>(annexB.constData());
    const int size = annexB.size();
    // Start codes (00 00 01; a four-byte one ends the same way).
    std::vector<int> starts;
    for (int i = 0; i + 3 <= size; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            starts.push_back(i + 3);
    if (starts.empty())
        return annexB;
    // Everything up to and including the first start code is kept as it is.
    QByteArray out(annexB.constData(), starts.front());
    for (size_t n = 0; n < starts.size(); ++n) {
        const int from = starts[n];
        int to = n + 1 < starts.size() ? starts[n + 1] - 3 : size;
        // The zero of a four-byte start code goes with the next unit.
        int end = to;
        // Without this step the zero would be handed to spsWithoutVui(), which drops what follows
        // the flag, and the next start code would shrink from four bytes to three.
        if (n + 1 < starts.size() && end > from && p[end - 1] == 0)
            --end;
        // The low five bits of the first byte are the unit's type; 7 is a sequence parameter set.
        if (end > from && (p[from] & 0x1F) == 7)
            out += spsWithoutVui(p + from, end - from);
        else
            out.append(reinterpret_cast<const char *>(p + from), end - from);
        if (n + 1 < starts.size())
            out.append(reinterpret_cast<const char *>(p + end), starts[n + 1] - end);
    }
    return out;
}

bool BitstreamEdit::relabelPmt(unsigned char *packet, std::vector<int> *videoPids)
{
    // The sync byte and the payload start flag: a section can be found only in a packet where one
    // begins.
    if (packet[0] != 0x47 || !(packet[1] & 0x40))
        return false;
    int at = 4;
    const int adaptation = (packet[3] >> 4) & 3;
    if (!(adaptation & 1))
        return false;
    // The adaptation field is a length byte and that many more: a length of 7 moves at from 4 to
    // 12.
    if (adaptation & 2)
        at += 1 + packet[4];
    if (at >= 188)
        return false;
    at += 1 + packet[at]; // pointer_field
    if (at + 12 > 188 || packet[at] != 0x02)
        return false;
    unsigned char *section = packet + at;
    const int sectionLength = ((section[1] & 0x0F) << 8) | section[2];
    const int total = 3 + sectionLength;
    // A length of 13 is a PMT without entries: 9 fixed bytes after the length field and 4 of CRC.
    // A section that continues in another packet is refused.
    if (at + total > 188 || sectionLength < 13)
        return false;
    const int programInfo = ((section[10] & 0x0F) << 8) | section[11];
    // The entries rebuilt, video ones without their descriptors.
    QByteArray entries;
    int i = 12 + programInfo;
    const int loopEnd = total - 4;
    while (i + 5 <= loopEnd) {
        const int infoLength = ((section[i + 3] & 0x0F) << 8) | section[i + 4];
        const bool video = section[i] == 0x1B || section[i] == 0x24;
        if (video) {
            // The PID is 13 bits over two bytes: E1 00 gives 0x100. PIDs are appended, so earlier
            // contents of the list stay.
            videoPids->push_back(((section[i + 1] & 0x1F) << 8) | section[i + 2]);
            entries.append(char(0x06));
            entries.append(reinterpret_cast<const char *>(section + i + 1), 2);
            entries.append(char(section[i + 3] & 0xF0));
            entries.append(char(0));
        } else {
            entries.append(reinterpret_cast<const char *>(section + i), 5 + infoLength);
        }
        i += 5 + infoLength;
    }
    // Counts the fixed head, the program descriptors, the entries and the CRC. One H.264 entry
    // with 6 descriptor bytes shrinks from 11 bytes to 5, so without program descriptors the total
    // falls from 27 to 21.
    const int newTotal = 12 + programInfo + entries.size() + 4;
    std::memmove(section + 12 + programInfo, entries.constData(), size_t(entries.size()));
    const int newLength = newTotal - 3;
    section[1] = (unsigned char)((section[1] & 0xF0) | ((newLength >> 8) & 0x0F));
    section[2] = (unsigned char)(newLength & 0xFF);
    // Must come after the entries and the new length are in place, since the CRC covers both.
    const quint32 crc = crc32Mpeg(section, newTotal - 4);
    for (int k = 0; k < 4; ++k)
        section[newTotal - 4 + k] = (unsigned char)(crc >> (24 - 8 * k));
    // Stuffing after the section.
    std::memset(section + newTotal, 0xFF, size_t(188 - at - newTotal));
    return true;
}

QByteArray BitstreamEdit::withoutSprop(const QByteArray &sdp)
{
    QString text = QString::fromLatin1(sdp);
    // A value runs to the next semicolon or the line's end, so the equals signs of base64 padding
    // go with it.
    text.remove(
        QRegularExpression(QStringLiteral("sprop-(parameter-sets|vps|sps|pps)=[^;\\r\\n]*;?")));
    // A parameter list that now ends in a separator, or a format line left empty.
    text.replace(QRegularExpression(QStringLiteral(";[ \\t]*(\\r?\\n)")), QStringLiteral("\\1"));
    text.remove(QRegularExpression(QStringLiteral("(?m)^a=fmtp:\\d+[ \\t]*\\r?\\n")));
    return text.toLatin1();
}

QByteArray BitstreamEdit::withFramesize(const QByteArray &sdp, int width, int height)
{
    QString text = QString::fromLatin1(sdp);
    // For payload type 96 at 1920 x 1080 the added line is a=framesize:96 1920-1080. It reuses the
    // line ending that was matched, be it CRLF or LF.
    text.replace(
        QRegularExpression(QStringLiteral("(?m)^(a=rtpmap:(\\d+) H264/[^\\r\\n]*)(\\r?\\n)")),
        QStringLiteral("\\1\\3a=framesize:\\2 %1-%2\\3").arg(width).arg(height));
    return text.toLatin1();
}
