/* The parameter-set reader on whatever a camera's SDP can hold: the first byte picks H.264 or
 * H.265, the rest is the extradata libavformat would hand on, read as it is and as one NAL unit
 * behind a start code. What it accepts must be a picture the standards allow. */

#include "paramsets.h"

#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static void Check(bool read, const quillmera_video_info *info)
{
    if (read && (info->width == 0 || info->height == 0 || info->width > 16888 ||
                 info->height > 16888 || info->reorder < -1 || info->reorder > 16))
        abort();
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int hevc = data[0] & 1;
    quillmera_video_info info;
    Check(hevc ? quillmera_hevc_info(data + 1, size - 1, &info)
               : quillmera_h264_info(data + 1, size - 1, &info),
          &info);

    uint8_t *unit = malloc(size + 3);
    if (unit == NULL)
        return 0;
    memcpy(unit, "\0\0\1", 3);
    memcpy(unit + 3, data + 1, size - 1);
    Check(hevc ? quillmera_hevc_info(unit, size + 2, &info)
               : quillmera_h264_info(unit, size + 2, &info),
          &info);
    free(unit);
    return 0;
}
