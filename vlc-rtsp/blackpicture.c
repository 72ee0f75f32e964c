#include "blackpicture.h"

#include <string.h>

#define MAX_SIDE 4096u

/* Everything before the coded data, the size left open in SOF0 (at SIZE_AT). Every
 * coefficient is quantised by 16, one Huffman table serves every component: DC categories 0
 * ("0") and 7 ("10"), AC only the end of block ("0"). */
static const uint8_t header[] = {
    0xFF, 0xD8,                   /* SOI */
    0xFF, 0xDB, 0x00, 0x43, 0x00, /* DQT, table 0: */
    16,   16,   16,   16,   16,   16,   16,   16, 16,   16,   16,   16,   16,   16,
    16,   16,   16,   16,   16,   16,   16,   16, 16,   16,   16,   16,   16,   16,
    16,   16,   16,   16,   16,   16,   16,   16, 16,   16,   16,   16,   16,   16,
    16,   16,   16,   16,   16,   16,   16,   16, 16,   16,   16,   16,   16,   16,
    16,   16,   16,   16,   16,   16,   16,   16, 0xFF, 0xC4, 0x00, 0x15, 0x00, /* DHT, DC table 0:
                                                                                   one code of
                                                                                   length 1, one of
                                                                                   2 */
    1,    1,    0,    0,    0,    0,    0,    0,  0,    0,    0,    0,    0,    0,
    0,    0,    0,    7,          /* categories 0 and 7 */
    0xFF, 0xC4, 0x00, 0x14, 0x10, /* DHT, AC table 0: one code of length 1 */
    1,    0,    0,    0,    0,    0,    0,    0,  0,    0,    0,    0,    0,    0,
    0,    0,    0x00,                                      /* end of block */
    0xFF, 0xC0, 0x00, 0x11, 0x08,                          /* SOF0, 8 bits */
    0,    0,    0,    0,                                   /* height, width */
    3,    1,    0x22, 0,    2,    0x11, 0,    3,  0x11, 0, /* Y 2x2, Cb and Cr 1x1 */
    0xFF, 0xDA, 0x00, 0x0C, 3,    1,    0x00, 2,  0x00, 3,    0x00, 0,    63,   0, /* SOS */
};

#define SIZE_AT 121

typedef struct
{
    uint8_t *p, *end;
    unsigned bits, count;
    int overflow;
} writer_t;

static void PutByte(writer_t *w, uint8_t b)
{
    if (w->p >= w->end) {
        w->overflow = 1;
        return;
    }
    *w->p++ = b;
}

static void PutBits(writer_t *w, unsigned value, unsigned n)
{
    while (n-- > 0) {
        w->bits = (w->bits << 1) | ((value >> n) & 1);
        if (++w->count == 8) {
            PutByte(w, (uint8_t)w->bits);
            if (w->bits == 0xFF)
                PutByte(w, 0); /* stuffing */
            w->bits = w->count = 0;
        }
    }
}

static unsigned Clamp(unsigned side)
{
    return side < 1 ? 1 : side > MAX_SIDE ? MAX_SIDE : side;
}

size_t quillmera_black_jpeg_bound(unsigned width, unsigned height)
{
    const size_t mcus = (size_t)((Clamp(width) + 15) / 16) * ((Clamp(height) + 15) / 16);
    /* 20 bits for the first unit, 12 for each other, at most one stuffed byte per byte */
    return sizeof(header) + 2 * ((20 + 12 * mcus) / 8 + 2) + 2;
}

size_t quillmera_black_jpeg(unsigned width, unsigned height, uint8_t *out, size_t capacity)
{
    width = Clamp(width);
    height = Clamp(height);
    if (capacity < quillmera_black_jpeg_bound(width, height))
        return 0;
    memcpy(out, header, sizeof(header));
    out[SIZE_AT] = (uint8_t)(height >> 8);
    out[SIZE_AT + 1] = (uint8_t)height;
    out[SIZE_AT + 2] = (uint8_t)(width >> 8);
    out[SIZE_AT + 3] = (uint8_t)width;

    writer_t w = {out + sizeof(header), out + capacity, 0, 0, 0};
    const size_t mcus = (size_t)((width + 15) / 16) * ((height + 15) / 16);
    for (size_t i = 0; i < mcus; i++) {
        for (int block = 0; block < 6; block++) {
            if (i == 0 && block == 0) {
                /* Luma 0 shifted by -128 is a DC of -1024, -64 quantised: category 7, coded as
                 * -64 + 127. The differences from it are all zero. */
                PutBits(&w, 2, 2);
                PutBits(&w, 63, 7);
            } else {
                PutBits(&w, 0, 1);
            }
            PutBits(&w, 0, 1); /* end of block */
        }
    }
    if (w.count > 0)
        PutBits(&w, 0x7F, 8 - w.count); /* padded with ones */
    PutByte(&w, 0xFF);
    PutByte(&w, 0xD9); /* EOI */
    return w.overflow ? 0 : (size_t)(w.p - out);
}
