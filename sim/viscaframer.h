#ifndef VISCAFRAMER_H
#define VISCAFRAMER_H

#include <QByteArray>
#include <QList>

// Cuts a byte stream into VISCA frames: a header byte 0x80..0x8F, up to 14 more bytes, and the
// terminator 0xFF. Reads may split a frame or carry several; bytes that belong to no frame are
// handed back as dropped.
class ViscaFramer
{
public:
    struct Piece
    {
        QByteArray bytes;
        bool frame = false; // false: dropped bytes, reason in note
        const char *note = "";
    };

    static constexpr int MaxFrameLength = 16;
    // Garbage is handed back in pieces of at most this size, so a stream of it costs no memory.
    static constexpr int MaxGarbage = 4096;

    // Feeds one read; returns the frames completed and the bytes dropped, in stream order.
    QList<Piece> feed(const QByteArray &bytes);

private:
    QByteArray m_current; // a started frame (begins with a header byte) or garbage
};

#endif // VISCAFRAMER_H
