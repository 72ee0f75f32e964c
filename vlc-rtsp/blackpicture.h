/* A black picture as a baseline JPEG, for the input to show in place of a picture that stopped
 * arriving: VLC's video output keeps the last picture it drew on screen until it draws another,
 * and every build of VLC the input runs on decodes JPEG. */

#ifndef QUILLMERA_BLACKPICTURE_H
#define QUILLMERA_BLACKPICTURE_H

#include <stddef.h>
#include <stdint.h>

/* Bytes a black picture of at most width x height takes (both are clamped to 1..4096). */
size_t quillmera_black_jpeg_bound(unsigned width, unsigned height);

/* Writes a black YCbCr 4:2:0 JPEG of width x height (clamped to 1..4096) into out; returns its
 * size, 0 when capacity is short. */
size_t quillmera_black_jpeg(unsigned width, unsigned height, uint8_t *out, size_t capacity);

#endif
