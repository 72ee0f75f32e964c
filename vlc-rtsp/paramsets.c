#include "paramsets.h"

#include <string.h>

/* A parameter set is a few dozen bytes; anything past this is not needed for the fields read. */
#define MAX_RBSP 1024
/* No picture side is longer at the highest level of either standard (H.264 6.2, H.265 6.2). */
#define MAX_SIDE 16888

typedef struct
{
    uint8_t data[MAX_RBSP];
    size_t size;
    size_t bit;
    bool bad; /* read past the end, or a field out of its range */
} bits_t;

/* The NAL unit's payload without its emulation prevention bytes (00 00 03). */
static void LoadRbsp(bits_t *b, const uint8_t *nal, size_t size)
{
    b->size = 0;
    b->bit = 0;
    b->bad = false;
    unsigned zeros = 0;
    for (size_t i = 0; i < size && b->size < MAX_RBSP; i++) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        b->data[b->size++] = nal[i];
    }
}

static unsigned Bit(bits_t *b)
{
    if (b->bit >= b->size * 8) {
        b->bad = true;
        return 0;
    }
    unsigned v = (b->data[b->bit / 8] >> (7 - b->bit % 8)) & 1;
    b->bit++;
    return v;
}

static uint32_t Bits(bits_t *b, unsigned n)
{
    uint32_t v = 0;
    while (n-- > 0)
        v = (v << 1) | Bit(b);
    return v;
}

static void Skip(bits_t *b, unsigned n)
{
    b->bit += n;
    if (b->bit > b->size * 8)
        b->bad = true;
}

/* Exp-Golomb, as the parameter sets code their numbers. */
static uint32_t Ue(bits_t *b)
{
    unsigned zeros = 0;
    while (Bit(b) == 0) {
        if (b->bad || ++zeros > 31) {
            b->bad = true;
            return 0;
        }
    }
    return ((1u << zeros) - 1) + Bits(b, zeros);
}

/* An unsigned field that the standard bounds by max: a larger value makes the set invalid. */
static uint32_t UeMax(bits_t *b, uint32_t max)
{
    const uint32_t v = Ue(b);
    if (v > max) {
        b->bad = true;
        return 0;
    }
    return v;
}

/* A signed field within min..max. */
static int32_t SeRange(bits_t *b, int32_t min, int32_t max)
{
    const uint32_t v = Ue(b);
    const int64_t value = (v & 1) ? (int64_t)(v / 2) + 1 : -(int64_t)(v / 2);
    if (value < min || value > max) {
        b->bad = true;
        return 0;
    }
    return (int32_t)value;
}

/* Calls found() for each NAL unit of an Annex B buffer until it returns true. */
static bool EachNal(const uint8_t *p, size_t size, bool (*found)(const uint8_t *, size_t, void *),
                    void *opaque)
{
    size_t i = 0;
    while (i + 3 <= size) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            size_t start = i + 3, end = start;
            while (end + 3 <= size && !(p[end] == 0 && p[end + 1] == 0 && p[end + 2] == 1))
                end++;
            if (end + 3 > size)
                end = size;
            if (found(p + start, end - start, opaque))
                return true;
            i = end;
        } else {
            i++;
        }
    }
    return false;
}

static void SkipScalingList(bits_t *b, unsigned count)
{
    int last = 8, next = 8;
    for (unsigned j = 0; j < count && !b->bad; j++) {
        if (next != 0)
            next = (last + SeRange(b, -128, 127) + 256) % 256; /* delta_scale */
        if (next != 0)
            last = next;
    }
}

static void SkipHrd(bits_t *b)
{
    const uint32_t count = UeMax(b, 31) + 1; /* cpb_cnt_minus1 */
    Skip(b, 8);
    for (uint32_t i = 0; i < count && !b->bad; i++) {
        Ue(b); /* bit_rate_value_minus1, up to 2^32 - 2 */
        Ue(b); /* cpb_size_value_minus1 */
        Skip(b, 1);
    }
    Skip(b, 20);
}

/* The picture side left when the crop (in units of `unit` pixels) is taken off `coded` pixels;
 * 0 when the crop leaves nothing. */
static unsigned Cropped(uint32_t coded, unsigned unit, uint32_t first, uint32_t second)
{
    const uint64_t crop = (uint64_t)unit * ((uint64_t)first + second);
    return crop < coded ? (unsigned)(coded - crop) : 0;
}

static bool H264Sps(const uint8_t *nal, size_t size, void *opaque)
{
    if (size < 4 || (nal[0] & 0x1f) != 7)
        return false;
    bits_t b;
    LoadRbsp(&b, nal + 1, size - 1);
    quillmera_video_info info = {0, 0, -1};

    unsigned profile = Bits(&b, 8);
    Skip(&b, 16);  /* constraint flags, level */
    UeMax(&b, 31); /* seq_parameter_set_id */
    unsigned chroma = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
        profile == 139 || profile == 134 || profile == 135) {
        chroma = UeMax(&b, 3);
        if (chroma == 3)
            Skip(&b, 1);
        UeMax(&b, 6); /* bit_depth_luma_minus8 */
        UeMax(&b, 6); /* bit_depth_chroma_minus8 */
        Skip(&b, 1);
        if (Bit(&b))
            for (unsigned i = 0; i < (chroma != 3 ? 8u : 12u) && !b.bad; i++)
                if (Bit(&b))
                    SkipScalingList(&b, i < 6 ? 16 : 64);
    }
    UeMax(&b, 12); /* log2_max_frame_num_minus4 */
    uint32_t poc_type = UeMax(&b, 2);
    if (poc_type == 0) {
        UeMax(&b, 12); /* log2_max_pic_order_cnt_lsb_minus4 */
    } else if (poc_type == 1) {
        Skip(&b, 1);
        SeRange(&b, -INT32_MAX, INT32_MAX); /* offset_for_non_ref_pic */
        SeRange(&b, -INT32_MAX, INT32_MAX); /* offset_for_top_to_bottom_field */
        uint32_t cycle = UeMax(&b, 255);
        for (uint32_t i = 0; i < cycle && !b.bad; i++)
            SeRange(&b, -INT32_MAX, INT32_MAX); /* offset_for_ref_frame */
    }
    UeMax(&b, 16); /* max_num_ref_frames */
    Skip(&b, 1);   /* gaps_in_frame_num_allowed */
    uint32_t width_mbs = UeMax(&b, 1023) + 1;
    uint32_t height_units = UeMax(&b, 1023) + 1;
    unsigned frame_mbs_only = Bit(&b);
    if (!frame_mbs_only)
        Skip(&b, 1);
    Skip(&b, 1); /* direct_8x8_inference */
    uint32_t crop[4] = {0, 0, 0, 0};
    if (Bit(&b))
        for (int i = 0; i < 4; i++)
            crop[i] = Ue(&b);
    if (b.bad)
        return false;
    unsigned crop_x = chroma == 1 || chroma == 2 ? 2 : 1;
    unsigned crop_y = (chroma == 1 ? 2 : 1) * (2 - frame_mbs_only);
    info.width = Cropped(width_mbs * 16, crop_x, crop[0], crop[1]);
    info.height = Cropped(height_units * 16 * (2 - frame_mbs_only), crop_y, crop[2], crop[3]);
    if (info.width == 0 || info.height == 0 || info.width > MAX_SIDE || info.height > MAX_SIDE)
        return false;

    /* Baseline and its constrained kin have no B slices. */
    if (profile == 66)
        info.reorder = 0;
    if (Bit(&b)) { /* vui_parameters_present */
        if (Bit(&b) && Bits(&b, 8) == 255)
            Skip(&b, 32);
        if (Bit(&b))
            Skip(&b, 1);
        if (Bit(&b)) {
            Skip(&b, 4);
            if (Bit(&b))
                Skip(&b, 24);
        }
        if (Bit(&b)) {
            UeMax(&b, 5); /* chroma_sample_loc_type_top_field */
            UeMax(&b, 5); /* chroma_sample_loc_type_bottom_field */
        }
        if (Bit(&b))
            Skip(&b, 65);
        unsigned nal_hrd = Bit(&b);
        if (nal_hrd)
            SkipHrd(&b);
        unsigned vcl_hrd = Bit(&b);
        if (vcl_hrd)
            SkipHrd(&b);
        if (nal_hrd || vcl_hrd)
            Skip(&b, 1);
        Skip(&b, 1);   /* pic_struct_present */
        if (Bit(&b)) { /* bitstream_restriction */
            Skip(&b, 1);
            UeMax(&b, 16); /* max_bytes_per_pic_denom */
            UeMax(&b, 16); /* max_bits_per_mb_denom */
            UeMax(&b, 15); /* log2_max_mv_length_horizontal */
            UeMax(&b, 15); /* log2_max_mv_length_vertical */
            uint32_t reorder = UeMax(&b, 16);
            UeMax(&b, 16); /* max_dec_frame_buffering */
            if (!b.bad)
                info.reorder = (int)reorder;
        }
    }
    /* The size is known by now; a VUI that does not parse only leaves the depth unknown. */
    if (b.bad)
        info.reorder = profile == 66 ? 0 : -1;
    *(quillmera_video_info *)opaque = info;
    return true;
}

static void SkipProfileTierLevel(bits_t *b, unsigned sub_layers)
{
    Skip(b, 88 + 8); /* general profile, tier, flags; general level */
    unsigned profile_present[8] = {0}, level_present[8] = {0};
    for (unsigned i = 0; i < sub_layers; i++) {
        profile_present[i] = Bit(b);
        level_present[i] = Bit(b);
    }
    if (sub_layers > 0)
        Skip(b, 2 * (8 - sub_layers));
    for (unsigned i = 0; i < sub_layers; i++) {
        if (profile_present[i])
            Skip(b, 88);
        if (level_present[i])
            Skip(b, 8);
    }
}

static bool HevcSps(const uint8_t *nal, size_t size, void *opaque)
{
    if (size < 4 || ((nal[0] >> 1) & 0x3f) != 33)
        return false;
    bits_t b;
    LoadRbsp(&b, nal + 2, size - 2);
    quillmera_video_info info = {0, 0, -1};

    Skip(&b, 4); /* sps_video_parameter_set_id */
    unsigned sub_layers = Bits(&b, 3);
    Skip(&b, 1);
    if (sub_layers > 6)
        return false;
    SkipProfileTierLevel(&b, sub_layers);
    UeMax(&b, 15); /* sps_seq_parameter_set_id */
    uint32_t chroma = UeMax(&b, 3);
    if (chroma == 3)
        Skip(&b, 1);
    uint32_t width = UeMax(&b, MAX_SIDE), height = UeMax(&b, MAX_SIDE);
    uint32_t crop[4] = {0, 0, 0, 0};
    if (Bit(&b))
        for (int i = 0; i < 4; i++)
            crop[i] = Ue(&b);
    UeMax(&b, 8);  /* bit_depth_luma_minus8 */
    UeMax(&b, 8);  /* bit_depth_chroma_minus8 */
    UeMax(&b, 12); /* log2_max_pic_order_cnt_lsb_minus4 */
    unsigned all_layers = Bit(&b);
    uint32_t reorder = 0;
    for (unsigned i = all_layers ? 0 : sub_layers; i <= sub_layers && !b.bad; i++) {
        const uint32_t buffering = UeMax(&b, 15); /* sps_max_dec_pic_buffering_minus1 */
        reorder = UeMax(&b, buffering); /* the highest layer's, which a full decode needs */
        Ue(&b);                         /* sps_max_latency_increase_plus1 */
    }
    if (b.bad || width == 0 || height == 0)
        return false;
    unsigned crop_x = chroma == 1 || chroma == 2 ? 2 : 1, crop_y = chroma == 1 ? 2 : 1;
    info.width = Cropped(width, crop_x, crop[0], crop[1]);
    info.height = Cropped(height, crop_y, crop[2], crop[3]);
    if (info.width == 0 || info.height == 0)
        return false;
    info.reorder = (int)reorder;
    *(quillmera_video_info *)opaque = info;
    return true;
}

bool quillmera_h264_info(const uint8_t *annexb, size_t size, quillmera_video_info *info)
{
    return annexb != NULL && EachNal(annexb, size, H264Sps, info);
}

bool quillmera_hevc_info(const uint8_t *annexb, size_t size, quillmera_video_info *info)
{
    return annexb != NULL && EachNal(annexb, size, HevcSps, info);
}
