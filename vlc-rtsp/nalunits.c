#include "nalunits.h"

#include <string.h>

/* Where the next Annex B start code (00 00 01) begins at or after `from`, or `size`. */
static size_t NextStartCode(const uint8_t *p, size_t size, size_t from)
{
    for (size_t i = from; i + 3 <= size; i++)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return i;
    return size;
}

int quillmera_param_set_slot(int codec, const uint8_t *nal, size_t size)
{
    if (size < 1)
        return -2;
    if (codec == 264) {
        const int type = nal[0] & 0x1F;
        if (type == 7 || type == 8)
            return type - 7;
        return type >= 1 && type <= 5 ? -1 : -2;
    }
    const int type = (nal[0] >> 1) & 0x3F;
    if (type >= 32 && type <= 34)
        return type - 32;
    return type <= 31 ? -1 : -2;
}

/* A parameter set after a slice starts a new picture, so a key frame with the sets repeated in
 * front of each of its slices would reach the decoder as several broken pictures. */
size_t quillmera_drop_repeated_param_sets(quillmera_param_sets *ps, int64_t time, uint8_t *buf,
                                          size_t size)
{
    size_t at = NextStartCode(buf, size, 0);
    if (at > 0 && at < size && buf[at - 1] == 0)
        at--;
    size_t out = at; /* bytes before the first start code (none from libavformat) stay */
    while (at < size) {
        /* `at` is on a start code of three bytes or of four (00 00 00 01). */
        const size_t payload = at + (buf[at + 2] == 1 ? 3 : 4);
        size_t next = NextStartCode(buf, size, payload);
        /* The zero before a four-byte start code belongs to the next unit's start code. */
        size_t end = next;
        if (next < size && end > payload && buf[end - 1] == 0)
            end--;
        const uint8_t *nal = buf + payload;
        const size_t nal_size = end - payload;
        const int slot = quillmera_param_set_slot(ps->codec, nal, nal_size);
        bool keep = true;
        if (slot >= 0) {
            const bool same =
                ps->sets[slot].size == nal_size && memcmp(ps->sets[slot].data, nal, nal_size) == 0;
            if (same && ps->has_slice && ps->slice_time == time)
                keep = false;
            else if (!same) {
                ps->sets[slot].size = nal_size <= QUILLMERA_MAX_PARAM_SET ? nal_size : 0;
                if (ps->sets[slot].size > 0)
                    memcpy(ps->sets[slot].data, nal, nal_size);
            }
        } else if (slot == -1) {
            ps->slice_time = time;
            ps->has_slice = true;
        }
        if (keep) {
            memmove(buf + out, buf + at, end - at);
            out += end - at;
        }
        at = end;
    }
    return out;
}

bool quillmera_starts_slice(int codec, const uint8_t *buf, size_t size)
{
    for (size_t at = NextStartCode(buf, size, 0); at + 3 < size;
         at = NextStartCode(buf, size, at + 3))
        if (quillmera_param_set_slot(codec, buf + at + 3, size - at - 3) == -1)
            return true;
    return false;
}

bool quillmera_starts_key(int codec, const uint8_t *buf, size_t size)
{
    for (size_t at = NextStartCode(buf, size, 0); at + 3 < size;
         at = NextStartCode(buf, size, at + 3)) {
        const uint8_t header = buf[at + 3];
        if (codec == 264 && (header & 0x1F) == 5)
            return true;
        if (codec == 265 && ((header >> 1) & 0x3F) >= 16 && ((header >> 1) & 0x3F) <= 21)
            return true;
    }
    return false;
}

size_t quillmera_picture_start(int codec, uint8_t out[8])
{
    /* primary_pic_type 7 (any slice type); H.265: pic_type 2 (I, P and B), temporal id 0 */
    static const uint8_t h264[] = {0, 0, 0, 1, 0x09, 0xF0};
    static const uint8_t h265[] = {0, 0, 0, 1, 0x46, 0x01, 0x50};
    const uint8_t *aud = codec == 264 ? h264 : codec == 265 ? h265 : NULL;
    const size_t size = codec == 264 ? sizeof(h264) : sizeof(h265);
    if (aud == NULL)
        return 0;
    memcpy(out, aud, size);
    return size;
}

size_t quillmera_picture_end(int codec, uint8_t out[16])
{
    const size_t size = quillmera_picture_start(codec, out);
    memcpy(out + size, out, size);
    return 2 * size;
}
