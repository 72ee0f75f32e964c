/* What the input reads in the NAL units of an H.264 or H.265 stream as libavformat hands them
 * on: Annex B (start codes), one RTP packet's worth at a time. Nothing here trusts the bytes:
 * they come from the camera. */

#ifndef QUILLMERA_NALUNITS_H
#define QUILLMERA_NALUNITS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Parameter sets kept to tell a repeated one; cameras' are a few dozen bytes. */
#define QUILLMERA_MAX_PARAM_SET 256

/* The parameter sets an H.264 or H.265 track last carried, and the picture being sent. */
typedef struct
{
    int codec;          /* 264, 265, or 0 for a track of another codec */
    int64_t slice_time; /* stream time of the latest slice, valid when has_slice */
    bool has_slice;
    struct
    {
        uint8_t data[QUILLMERA_MAX_PARAM_SET];
        size_t size;
    } sets[3]; /* H.264 SPS, PPS; H.265 VPS, SPS, PPS */
} quillmera_param_sets;

/* Which of the kept parameter sets a NAL unit is (0..2), -1 for a slice, -2 for anything else. */
int quillmera_param_set_slot(int codec, const uint8_t *nal, size_t size);

/* Some servers repeat the parameter sets in front of every slice of a key frame. Within a
 * picture (the slices share one time), a parameter set the same as the one already sent is
 * dropped from buf; one that differs stays. Returns the new size. */
size_t quillmera_drop_repeated_param_sets(quillmera_param_sets *ps, int64_t time, uint8_t *buf,
                                          size_t size);

/* True when a NAL unit of a coded slice begins in buf (a whole one, or the first fragment of
 * one, which libavformat hands on with its start code and header). */
bool quillmera_starts_slice(int codec, const uint8_t *buf, size_t size);

/* True when a NAL unit of a picture a decoder can start from (an IDR picture, H.265's random
 * access points) begins in buf. */
bool quillmera_starts_key(int codec, const uint8_t *buf, size_t size);

/* One access unit delimiter, to begin a picture with. Returns its size (at most 8 bytes), 0 for a
 * codec without them. */
size_t quillmera_picture_start(int codec, uint8_t out[8]);

/* Two access unit delimiters: the first ends the picture before it in VLC's packetizer (which
 * sees where a unit ends only at the next start code, hence the second), the second begins the
 * next picture as a delimiter may. Returns the size written (at most 16 bytes), 0 for a codec
 * without them. */
size_t quillmera_picture_end(int codec, uint8_t out[16]);

#endif
