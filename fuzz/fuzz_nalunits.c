/* What the input reads in the packets of an H.264 or H.265 stream: the first byte picks the
 * codec, the rest is cut into packets, each led by a byte that says its length and whether it
 * belongs to the picture before (same time) or starts a new one. Each packet is read as libavformat
 * hands it on: where pictures begin and whether they are key pictures, and the parameter sets
 * repeated within a picture dropped in place. */

#include "nalunits.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    quillmera_param_sets ps;
    memset(&ps, 0, sizeof(ps));
    ps.codec = data[0] & 1 ? 265 : 264;
    int64_t time = 0;
    size_t at = 1;
    while (at < size) {
        const uint8_t lead = data[at++];
        if (lead & 0x80)
            time += 3600;
        size_t length = (size_t)(lead & 0x7F) * 16 + 1;
        if (length > size - at)
            length = size - at;
        uint8_t *packet = malloc(length + 1);
        if (packet == NULL)
            return 0;
        memcpy(packet, data + at, length);
        at += length;
        (void)quillmera_starts_slice(ps.codec, packet, length);
        (void)quillmera_starts_key(ps.codec, packet, length);
        const size_t kept = quillmera_drop_repeated_param_sets(&ps, time, packet, length);
        if (kept > length)
            abort();
        (void)quillmera_starts_slice(ps.codec, packet, kept);
        free(packet);
    }
    uint8_t end[16];
    if (quillmera_picture_end(ps.codec, end) > sizeof(end) ||
        quillmera_picture_start(ps.codec, end) > 8)
        abort();
    return 0;
}
