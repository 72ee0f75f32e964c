/* What the input needs from an H.264 or H.265 sequence parameter set before the first picture:
 * the picture size (to choose the decoder's threads) and how many pictures the stream may hold
 * back for reordering (to keep the clock behind them). */

#ifndef QUILLMERA_PARAMSETS_H
#define QUILLMERA_PARAMSETS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef struct
{
    unsigned width;
    unsigned height;
    int reorder; /* pictures decoded ahead of their display; -1 when the stream does not say */
} quillmera_video_info;

/* Looks for a sequence parameter set among the NAL units of an Annex B buffer (start codes),
 * as libavformat fills the extradata from the SDP. False if there is none that parses. */
bool quillmera_h264_info(const uint8_t *annexb, size_t size, quillmera_video_info *info);
bool quillmera_hevc_info(const uint8_t *annexb, size_t size, quillmera_video_info *info);

#endif
