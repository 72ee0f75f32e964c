#include "paramsets.h"

#include <string.h>

/* A parameter set is a few dozen bytes; anything past this is not needed for the fields read. */
#define MAX_RBSP 1024

typedef struct
{
    uint8_t data[MAX_RBSP];
    size_t size;
    size_t bit;
    bool overrun;
} bits_t;

/* The NAL unit's payload without its emulation prevention bytes (00 00 03). */
static void LoadRbsp(bits_t *b, const uint8_t *nal, size_t size)
{
    b->size = 0;
    b->bit = 0;
    b->overrun = false;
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
        b->overrun = true;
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
        b->overrun = true;
}

/* Exp-Golomb, as the parameter sets code their numbers. */
static uint32_t Ue(bits_t *b)
{
    unsigned zeros = 0;
    while (Bit(b) == 0) {
        if (b->overrun || ++zeros > 31) {
            b->overrun = true;
            return 0;
        }
    }
    return ((1u << zeros) - 1) + Bits(b, zeros);
}

static int32_t Se(bits_t *b)
{
    uint32_t v = Ue(b);
    return (v & 1) ? (int32_t)((v + 1) / 2) : -(int32_t)(v / 2);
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
    for (unsigned j = 0; j < count && !b->overrun; j++) {
        if (next != 0)
            next = (last + Se(b) + 256) % 256;
        if (next != 0)
            last = next;
    }
}

static void SkipHrd(bits_t *b)
{
    uint32_t count = Ue(b) + 1;
    Skip(b, 8);
    for (uint32_t i = 0; i < count && i < 32 && !b->overrun; i++) {
        Ue(b);
        Ue(b);
        Skip(b, 1);
    }
    Skip(b, 20);
}

static bool H264Sps(const uint8_t *nal, size_t size, void *opaque)
{
    if (size < 4 || (nal[0] & 0x1f) != 7)
        return false;
    bits_t b;
    LoadRbsp(&b, nal + 1, size - 1);
    quillmera_video_info info = {0, 0, -1};

    unsigned profile = Bits(&b, 8);
    Skip(&b, 16); /* constraint flags, level */
    Ue(&b);       /* seq_parameter_set_id */
    unsigned chroma = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
        profile == 139 || profile == 134 || profile == 135) {
        chroma = Ue(&b);
        if (chroma == 3)
            Skip(&b, 1);
        Ue(&b);
        Ue(&b);
        Skip(&b, 1);
        if (Bit(&b))
            for (unsigned i = 0; i < (chroma != 3 ? 8u : 12u); i++)
                if (Bit(&b))
                    SkipScalingList(&b, i < 6 ? 16 : 64);
    }
    Ue(&b); /* log2_max_frame_num */
    uint32_t poc_type = Ue(&b);
    if (poc_type == 0) {
        Ue(&b);
    } else if (poc_type == 1) {
        Skip(&b, 1);
        Se(&b);
        Se(&b);
        uint32_t cycle = Ue(&b);
        for (uint32_t i = 0; i < cycle && i < 256 && !b.overrun; i++)
            Se(&b);
    }
    Ue(&b);      /* max_num_ref_frames */
    Skip(&b, 1); /* gaps_in_frame_num_allowed */
    uint32_t width_mbs = Ue(&b) + 1;
    uint32_t height_units = Ue(&b) + 1;
    unsigned frame_mbs_only = Bit(&b);
    if (!frame_mbs_only)
        Skip(&b, 1);
    Skip(&b, 1); /* direct_8x8_inference */
    uint32_t crop[4] = {0, 0, 0, 0};
    if (Bit(&b))
        for (int i = 0; i < 4; i++)
            crop[i] = Ue(&b);
    if (b.overrun || width_mbs > 1024 || height_units > 1024)
        return false;
    unsigned crop_x = chroma == 1 || chroma == 2 ? 2 : 1;
    unsigned crop_y = (chroma == 1 ? 2 : 1) * (2 - frame_mbs_only);
    info.width = width_mbs * 16 - crop_x * (crop[0] + crop[1]);
    info.height = height_units * 16 * (2 - frame_mbs_only) - crop_y * (crop[2] + crop[3]);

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
            Ue(&b);
            Ue(&b);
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
            for (int i = 0; i < 4; i++)
                Ue(&b);
            uint32_t reorder = Ue(&b);
            if (!b.overrun && reorder <= 16)
                info.reorder = (int)reorder;
        }
    }
    if (b.overrun)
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
    Ue(&b); /* sps_seq_parameter_set_id */
    uint32_t chroma = Ue(&b);
    if (chroma == 3)
        Skip(&b, 1);
    uint32_t width = Ue(&b), height = Ue(&b);
    uint32_t crop[4] = {0, 0, 0, 0};
    if (Bit(&b))
        for (int i = 0; i < 4; i++)
            crop[i] = Ue(&b);
    Ue(&b);
    Ue(&b);
    Ue(&b); /* log2_max_pic_order_cnt_lsb */
    unsigned all_layers = Bit(&b);
    uint32_t reorder = 0;
    for (unsigned i = all_layers ? 0 : sub_layers; i <= sub_layers; i++) {
        Ue(&b);
        reorder = Ue(&b); /* the highest layer's, which a full decode needs */
        Ue(&b);
    }
    if (b.overrun || width == 0 || height == 0 || width > 16888 || height > 16888)
        return false;
    unsigned crop_x = chroma == 1 || chroma == 2 ? 2 : 1, crop_y = chroma == 1 ? 2 : 1;
    info.width = width - crop_x * (crop[0] + crop[1]);
    info.height = height - crop_y * (crop[2] + crop[3]);
    if (reorder <= 16)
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
