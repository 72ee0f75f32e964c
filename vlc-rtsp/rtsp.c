/* RTSP input for libvlc on systems whose VLC lacks one, built on libavformat's RTSP client.
 *
 * It registers for rtsp:// below VLC's own RTSP input, so a VLC that has one keeps using it.
 * It is tuned for a live camera preview: no stream probing, a short PTS delay, each picture
 * handed on as soon as its last packet is in, a picture that stops arriving shown black rather
 * than left on screen as if it were live, a session set up again when it ends, and a stop that
 * never waits on the network. */

#define _GNU_SOURCE /* asprintf */

#ifndef MODULE_STRING
#define MODULE_STRING "quillmera_rtsp"
#endif

/* VLC defines its translation markers in its own build only; this module is not translated. */
#define N_(str) (str)

#include "blackpicture.h"
#include "nalunits.h"
#include "paramsets.h"
#include "redact.h"
#include "session.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <stdlib.h>
#include <string.h>
#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_es.h>
#include <vlc_interrupt.h>
#include <vlc_plugin.h>

#define CACHING_OPTION "quillmera-rtsp-caching"
#define AUDIO_OPTION "quillmera-rtsp-audio"
#define BLACK_OPTION "quillmera-rtsp-black"
/* What an operator feels between a zoom press and its picture is this plus about 60 ms (measured on
 * loopback: 200 gave 265 ms, 150 gave 200 ms, 100 gave 155 ms but lost a picture now and then). */
#define CACHING_DEFAULT_MS 150

/* Stream time that departs from the wall clock by more than this is a jump, not jitter. */
#define MAX_JUMP VLC_TICK_FROM_MS(1000)
/* Stream time up to this much behind the wall clock still came on time. */
#define JITTER_ALLOWED VLC_TICK_FROM_MS(300)
/* Stream time 0 becomes this VLC time, so streams that start a little earlier stay valid. */
#define TIME_ORIGIN (VLC_TICK_0 + MAX_JUMP)
/* A track silent for this long no longer holds the clock back. */
#define TRACK_STALE VLC_TICK_FROM_MS(2000)
/* Pictures a decoder may hold for reordering at most (H.264 and H.265 alike). */
#define MAX_REORDER 16
/* Until a stream shows its picture rate, it is taken as 25 per second. */
#define DEFAULT_FRAME_DURATION VLC_TICK_FROM_MS(40)

/* The live delay covers the spread of the pictures' arrival up to itself less this, which is for
 * decoding and drawing a picture; beyond that, blocks are shown later by the excess. (Holding
 * the clock back instead would take VLC's clock seconds to follow.) */
#define DECODE_RESERVE VLC_TICK_FROM_MS(60)
/* That reserve is for pictures up to this size; a larger picture takes longer to decode and to
 * draw (without a GPU, many times longer), and its reserve grows in step with its area. */
#define RESERVE_AREA (1920 * 1080)
/* Slice threads for pictures beyond that size, at most. */
#define MAX_SLICE_THREADS 8
/* The spread is measured over this long a past. */
#define SPREAD_WINDOW VLC_TICK_FROM_MS(5000)
#define SPREAD_SAMPLES 1024
/* How far the hold may change with each picture: growing fast enough to follow a link that gets
 * worse, in steps too short to see; shrinking slower still, so that a passing spike does not
 * make it see-saw. */
#define HOLD_GROWTH VLC_TICK_FROM_MS(20)
#define HOLD_SHRINK VLC_TICK_FROM_MS(3)
#define HOLD_MAX VLC_TICK_FROM_MS(1000)
/* The first pictures after PLAY come in a burst that says nothing about the link. */
#define SPREAD_START VLC_TICK_FROM_MS(1000)

/* Where a picture ends: VLC's packetizers close a picture only when the next one begins, which
 * below about ten pictures a second is too late to show it. libavformat does not pass the RTP
 * marker bit on for H.264 and H.265, so a picture is taken as complete once no packet has come
 * for this many times the longest pause seen inside the stream's recent pictures and the one
 * coming in (a camera sends a picture's packets at once; a server reading a file may spread
 * them), and never sooner than the floor. */
#define UNIT_GAP_FLOOR VLC_TICK_FROM_MS(50)
#define UNIT_GAP_RHYTHM 3
#define UNIT_GAPS 16

/* A stream without a picture for this long is shown black: its last picture must not stay on
 * screen as if it were live. Short enough to be black within three seconds; for a stream whose
 * pictures come at least a second apart, longer than the two seconds between the pictures of the
 * slowest streams cameras send. */
#define BLACK_AFTER VLC_TICK_FROM_MS(2000)
#define BLACK_AFTER_SLOW VLC_TICK_FROM_MS(2400)
#define SLOW_INTERVAL VLC_TICK_FROM_MS(500)
/* A black picture survives this much lateness on a busy machine rather than be dropped. */
#define BLACK_FRAME_RATE_BASE 10
/* A pause of the stream this much longer than its picture interval is a stall: what arrives late
 * after it is a backlog, decoded but not shown, until the pictures are live again. A backlog
 * that is not caught up within the window was not one: the stream's clock lost the time. */
#define STALL_EXTRA VLC_TICK_FROM_MS(400)
#define CATCH_UP_WINDOW VLC_TICK_FROM_MS(1000)
/* A stream's picture interval is the shortest step between the times of its latest pictures. */
#define INTERVAL_STEPS 8
/* The blocks since the latest key picture are kept, so that the decoder set up again after
 * black decodes the first new picture at once (a camera with a still scene may send its next
 * key picture a minute later), up to these. */
#define KEPT_BYTES (16 << 20)
#define KEPT_PICTURES 600
/* After black, the clock starts afresh (as at the start of a stream: the decoder set up again
 * shows its first picture whatever that took) and goes on by the wall clock for this long, for
 * a camera whose next picture is seconds away. */
#define RESUME_CLOCK VLC_TICK_FROM_MS(1000)
/* The input never waits longer than this for a packet, so that its timers run. */
#define WAIT_MAX VLC_TICK_FROM_MS(100)

/* Decoding times for pictures that come with presentation times only, in decoding order. */
typedef struct
{
    int depth;                           /* pictures decoded ahead of their display; -1 unknown */
    vlc_tick_t pending[MAX_REORDER + 1]; /* presentation times not yet used, ascending */
    unsigned pending_count;
    vlc_tick_t recent[MAX_REORDER]; /* the latest pictures' presentation times, oldest first */
    unsigned recent_count;
    vlc_tick_t picture_pts; /* the picture whose NAL units are being handed on */
    vlc_tick_t picture_dts;
    vlc_tick_t last_popped;
    vlc_tick_t duration;
} reorder_t;

/* The picture whose packets are coming in. */
typedef struct
{
    bool open;          /* its end is not known yet */
    bool has_time;      /* time is valid */
    bool has_slice;     /* a slice of it has been handed on */
    bool late;          /* a backlog's: decoded, not shown */
    int64_t time;       /* its stream time (presentation), microseconds */
    vlc_tick_t dts;     /* its decoding time, VLC time */
    vlc_tick_t arrival; /* when its latest packet came */
    vlc_tick_t gap;     /* the longest pause between its packets */
} unit_t;

typedef struct
{
    es_out_id_t *es;        /* NULL while it is not shown */
    AVCodecParameters *par; /* what it is; NULL for a stream not shown or not known yet */
    AVRational frame_rate;
    bool whole_units;  /* each packet is a whole picture (RTP/JPEG) */
    vlc_tick_t offset; /* VLC time minus stream time, microseconds */
    bool has_offset;
    bool discontinuity;   /* the next block follows a jump */
    vlc_tick_t last;      /* last decoding time handed on, VLC time */
    vlc_tick_t last_seen; /* mdate() when it was handed on */
    vlc_tick_t anchor;    /* the newest stream time that came on time, VLC time */
    vlc_tick_t anchor_seen;
    vlc_tick_t sent_dts; /* the last decoding time handed on, hold included */
    vlc_tick_t closed;   /* the decoding time of the latest whole picture, VLC time */
    bool video;
    unsigned width, height;
    reorder_t reorder;
    quillmera_param_sets params;
    unit_t unit;
    vlc_tick_t gaps[UNIT_GAPS]; /* the longest pause in each of the latest pictures */
    unsigned gap_next, units;
    vlc_tick_t interval; /* between pictures, the shortest of the latest steps */
    vlc_tick_t steps[INTERVAL_STEPS];
    unsigned step_next, step_count;
    /* What was handed on since the latest key picture, when kept. */
    block_t *kept;
    block_t **kept_last;
    size_t kept_bytes;
    unsigned kept_pictures;
} track_t;

struct demux_sys_t
{
    quillmera_session *session;
    track_t *tracks;
    unsigned track_count;

    int64_t origin; /* first stream time seen, microseconds; INT64_MIN before */
    vlc_tick_t pcr; /* the newest clock reference of the stream */
    vlc_tick_t pcr_seen;
    vlc_tick_t pts_delay;

    /* How late pictures are whole against their own time (wall clock minus decoding time). */
    struct
    {
        vlc_tick_t when[SPREAD_SAMPLES];
        vlc_tick_t lag[SPREAD_SAMPLES];
        unsigned next, count;
    } arrivals;
    vlc_tick_t least; /* the least lag of the window, valid when has_least */
    bool has_least;
    vlc_tick_t hold;        /* every block is shown this much later than the live delay */
    vlc_tick_t hold_logged; /* the hold last reported */
    vlc_tick_t reserve;     /* for decoding and drawing the largest picture shown */
    vlc_tick_t first_arrival;
    bool chooses_threads; /* the user left the decoders' threads to the input */
    bool audio;           /* audio tracks are set up and shown */
    bool show_black;      /* a stream without pictures is shown black */

    /* What the screen shows. */
    bool pictured;               /* a picture has been handed on */
    vlc_tick_t last_picture;     /* when the latest packet of a shown video track came */
    vlc_tick_t previous_picture; /* when the one before it came */
    bool dark;                   /* shown black: the pictures stopped */
    bool slow;                   /* its pictures come half a second apart or more */
    es_out_id_t *black;
    unsigned black_width, black_height;
    bool catching_up; /* after a stall, until the pictures are live again */
    vlc_tick_t catch_up_until;
    vlc_tick_t settled;      /* from then on the spread is measured again */
    vlc_tick_t resume_until; /* the clock goes by the wall clock until then */

    char *url;      /* with its credentials, for setting the session up again */
    char *safe_url; /* the address for messages: without user information */
    char *secret;   /* the password, scrubbed from libavformat's messages */
};

/* Whether a stream is shown: the codecs the input hands on, audio only when asked for. */
static bool Shown(const AVCodecParameters *par, bool audio)
{
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MPEG4:
        return true;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
        return audio;
    default:
        return false;
    }
}

/* An MPEG-TS stream whose PMT names no codec is binary data until libavformat has probed it. */
static bool CodecKnown(const AVCodecParameters *par)
{
    return par->codec_id != AV_CODEC_ID_NONE && par->codec_id != AV_CODEC_ID_BIN_DATA;
}

static bool IsVideo(const AVCodecParameters *par)
{
    return par->codec_type == AVMEDIA_TYPE_VIDEO;
}

/* Reads what the track needs from its parameters once: the picture size, the reorder depth,
 * the picture rate, and the decoders' threads. */
static void SetUpTrack(demux_t *demux, unsigned index, track_t *tk)
{
    demux_sys_t *sys = demux->p_sys;
    const AVCodecParameters *par = tk->par;
    quillmera_video_info info = {0, 0, -1};
    tk->last = tk->closed = tk->anchor = VLC_TICK_INVALID;
    tk->video = IsVideo(par);
    tk->params.codec = par->codec_id == AV_CODEC_ID_H264   ? 264
                       : par->codec_id == AV_CODEC_ID_HEVC ? 265
                                                           : 0;
    if (!tk->video) {
        msg_Dbg(demux, "stream %u: %s, %d bytes of parameters", index,
                avcodec_get_name(par->codec_id), par->extradata_size);
        return;
    }
    if (tk->params.codec == 264)
        quillmera_h264_info(par->extradata, (size_t)par->extradata_size, &info);
    else if (tk->params.codec == 265)
        quillmera_hevc_info(par->extradata, (size_t)par->extradata_size, &info);
    /* RTP/JPEG packets come out as whole pictures. */
    if (par->codec_id == AV_CODEC_ID_MJPEG)
        tk->whole_units = true;
    if (par->width > 0 && par->height > 0) {
        info.width = (unsigned)par->width;
        info.height = (unsigned)par->height;
    }
    tk->width = info.width;
    tk->height = info.height;
    const uint64_t area = (uint64_t)info.width * info.height;
    const vlc_tick_t reserve =
        area > RESERVE_AREA ? (vlc_tick_t)(DECODE_RESERVE * area / RESERVE_AREA) : DECODE_RESERVE;
    if (reserve > sys->reserve)
        sys->reserve = reserve;
    /* Before the first picture the hold may start where such a picture needs it, rather than
     * grow to it while pictures come late. */
    if (sys->first_arrival == VLC_TICK_INVALID && sys->reserve - sys->pts_delay > sys->hold)
        sys->hold =
            sys->reserve - sys->pts_delay > HOLD_MAX ? HOLD_MAX : sys->reserve - sys->pts_delay;
    /* One thread decodes a 4K H.265 picture in about as long as it is shown at 15 fps, and a
     * stop waits for the picture in hand; slice threads (an encoder's rows in parallel) share
     * it out without holding any picture back. */
    if (sys->chooses_threads && info.width > 0 && info.height > 0) {
        const bool big = area > RESERVE_AREA;
        int threads = (int)vlc_GetCPUCount();
        if (threads > MAX_SLICE_THREADS)
            threads = MAX_SLICE_THREADS;
        vlc_object_t *input = (vlc_object_t *)demux->p_input;
        var_SetInteger(input, "avcodec-threads", big && threads > 1 ? threads : 1);
        var_SetString(input, "avcodec-options", big ? "{thread_type=slice}" : "");
    }
    tk->reorder.depth = info.reorder;
    tk->reorder.picture_pts = tk->reorder.picture_dts = VLC_TICK_INVALID;
    tk->reorder.last_popped = VLC_TICK_INVALID;
    tk->reorder.duration = DEFAULT_FRAME_DURATION;
    if (tk->frame_rate.num > 0 && tk->frame_rate.den > 0)
        tk->reorder.duration = av_rescale(CLOCK_FREQ, tk->frame_rate.den, tk->frame_rate.num);
    tk->interval = tk->reorder.duration;
    msg_Dbg(demux, "stream %u: %s, %d bytes of parameters, %ux%u, reorder depth %d", index,
            avcodec_get_name(par->codec_id), par->extradata_size, info.width, info.height,
            info.reorder);
}

/* The track's elementary stream, for its decoder. */
static void AddEs(demux_t *demux, unsigned index, track_t *tk)
{
    const AVCodecParameters *par = tk->par;
    es_format_t fmt;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_H264);
        break;
    case AV_CODEC_ID_HEVC:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_HEVC);
        break;
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG1VIDEO:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_MPGV);
        break;
    case AV_CODEC_ID_MJPEG:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_MJPG);
        break;
    case AV_CODEC_ID_MPEG4:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_MP4V);
        break;
    case AV_CODEC_ID_AAC:
        es_format_Init(&fmt, AUDIO_ES, VLC_CODEC_MP4A);
        break;
    case AV_CODEC_ID_PCM_ALAW:
        es_format_Init(&fmt, AUDIO_ES, VLC_CODEC_ALAW);
        break;
    case AV_CODEC_ID_PCM_MULAW:
        es_format_Init(&fmt, AUDIO_ES, VLC_CODEC_MULAW);
        break;
    case AV_CODEC_ID_PCM_S16BE:
        es_format_Init(&fmt, AUDIO_ES, VLC_CODEC_S16B);
        break;
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
        es_format_Init(&fmt, AUDIO_ES, VLC_CODEC_MPGA);
        break;
    default:
        return;
    }
    fmt.i_id = (int)index;
    fmt.b_packetized = par->codec_id == AV_CODEC_ID_MJPEG;
    if (fmt.i_cat == VIDEO_ES) {
        if (tk->width > 0 && tk->height > 0) {
            fmt.video.i_width = fmt.video.i_visible_width = tk->width;
            fmt.video.i_height = fmt.video.i_visible_height = tk->height;
        }
    } else {
        int channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 1;
        int bits = av_get_bits_per_sample(par->codec_id);
        fmt.audio.i_rate = par->sample_rate > 0 ? (unsigned)par->sample_rate : 8000;
        fmt.audio.i_channels = (unsigned)channels;
        if (bits > 0) {
            fmt.audio.i_bitspersample = (unsigned)bits;
            fmt.audio.i_blockalign = (unsigned)(channels * bits / 8);
        }
    }
    /* Parameter sets from the SDP (H.264/H.265 in Annex B, AAC's AudioSpecificConfig). */
    if (par->extradata != NULL && par->extradata_size > 0) {
        fmt.p_extra = malloc((size_t)par->extradata_size);
        if (fmt.p_extra != NULL) {
            memcpy(fmt.p_extra, par->extradata, (size_t)par->extradata_size);
            fmt.i_extra = (size_t)par->extradata_size;
        }
    }
    tk->es = es_out_Add(demux->out, &fmt);
    es_format_Clean(&fmt);
    if (tk->video && tk->width > 0 && tk->height > 0) {
        demux->p_sys->black_width = tk->width;
        demux->p_sys->black_height = tk->height;
    }
}

/* Takes a stream of the session on: a track of its own, shown when its codec is. */
static void SetStream(demux_t *demux, unsigned index, AVCodecParameters *par, AVRational rate)
{
    demux_sys_t *sys = demux->p_sys;
    if (index >= sys->track_count) {
        track_t *tracks = realloc(sys->tracks, (index + 1) * sizeof(*tracks));
        if (tracks == NULL) {
            avcodec_parameters_free(&par);
            return;
        }
        memset(tracks + sys->track_count, 0, (index + 1 - sys->track_count) * sizeof(*tracks));
        sys->tracks = tracks;
        sys->track_count = index + 1;
    }
    track_t *tk = &sys->tracks[index];
    if (tk->es != NULL || tk->par != NULL || !CodecKnown(par) || !Shown(par, sys->audio)) {
        if (tk->par == NULL && CodecKnown(par))
            msg_Dbg(demux, "stream %u: %s is not shown", index, avcodec_get_name(par->codec_id));
        avcodec_parameters_free(&par);
        return;
    }
    tk->par = par;
    tk->frame_rate = rate;
    SetUpTrack(demux, index, tk);
    /* While the screen is black, a video track waits for its first picture to be shown. */
    if (!(tk->video && sys->dark))
        AddEs(demux, index, tk);
}

static void ForgetKept(track_t *tk)
{
    block_ChainRelease(tk->kept);
    tk->kept = NULL;
    tk->kept_last = NULL;
    tk->kept_bytes = 0;
    tk->kept_pictures = 0;
}

/* A key picture begins: what is kept starts afresh with it. */
static void KeepFromHere(track_t *tk)
{
    ForgetKept(tk);
    tk->kept_last = &tk->kept;
}

/* Keeps a copy of a block handed on since the latest key picture; a run too long for its worth
 * is given up until the next one. */
static void Keep(track_t *tk, const block_t *block)
{
    if (tk->params.codec == 0 || tk->kept_last == NULL)
        return;
    block_t *copy = block_Duplicate((block_t *)block);
    if (copy == NULL || tk->kept_bytes + block->i_buffer > KEPT_BYTES ||
        tk->kept_pictures > KEPT_PICTURES) {
        if (copy != NULL)
            block_Release(copy);
        ForgetKept(tk);
        return;
    }
    *tk->kept_last = copy;
    tk->kept_last = &copy->p_next;
    tk->kept_bytes += block->i_buffer;
}

/* Hands what was kept to a decoder set up again, decoded but not shown. */
static void Replay(demux_t *demux, track_t *tk)
{
    for (const block_t *b = tk->kept; b != NULL; b = b->p_next) {
        block_t *copy = block_Duplicate((block_t *)b);
        if (copy == NULL)
            return;
        copy->p_next = NULL;
        copy->i_flags = (copy->i_flags & ~BLOCK_FLAG_DISCONTINUITY) | BLOCK_FLAG_PREROLL;
        es_out_Send(demux->out, tk->es, copy);
    }
    if (tk->kept != NULL)
        msg_Dbg(demux, "%u pictures since the key picture decoded again", tk->kept_pictures);
}

/* The tracks of a session that ended: their decoders go. A video output keeps showing the last
 * picture until something else is shown. */
static void ForgetTracks(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    for (unsigned i = 0; i < sys->track_count; i++) {
        if (sys->tracks[i].es != NULL)
            es_out_Del(demux->out, sys->tracks[i].es);
        avcodec_parameters_free(&sys->tracks[i].par);
        ForgetKept(&sys->tracks[i]);
    }
    free(sys->tracks);
    sys->tracks = NULL;
    sys->track_count = 0;
}

/* VLC time for a stream time (microseconds). Streams start near TIME_ORIGIN; a jump of the
 * stream's clock (a camera restarting its RTP clock, the switch to RTCP-based timing, the
 * switch to TCP, a new session) is smoothed into continuous time, so playback neither stalls
 * nor flushes. A stream that resumes where it stopped after a stall is no jump: what it sends
 * late is its backlog. */
static vlc_tick_t ToVlcTime(demux_t *demux, track_t *tk, unsigned index, int64_t us)
{
    demux_sys_t *sys = demux->p_sys;
    vlc_tick_t now = mdate();

    if (sys->origin == INT64_MIN)
        sys->origin = us;
    if (!tk->has_offset) {
        tk->offset = TIME_ORIGIN - sys->origin;
        tk->has_offset = true;
    }

    vlc_tick_t t = us + tk->offset;
    vlc_tick_t expected = VLC_TICK_INVALID;
    if (tk->anchor != VLC_TICK_INVALID)
        expected = tk->anchor + (now - tk->anchor_seen);
    else if (sys->pcr != VLC_TICK_INVALID)
        expected = sys->pcr + (now - sys->pcr_seen);
    const bool resumes = tk->anchor != VLC_TICK_INVALID && t >= tk->anchor - MAX_JUMP;
    if ((expected != VLC_TICK_INVALID &&
         (t > expected + MAX_JUMP || (t < expected - MAX_JUMP && !resumes))) ||
        t < VLC_TICK_0) {
        vlc_tick_t target = expected != VLC_TICK_INVALID ? expected : TIME_ORIGIN;
        msg_Dbg(demux, "stream %u: time jumps by %" PRId64 " ms", index, (t - target) / 1000);
        tk->offset += target - t;
        t = target;
        tk->discontinuity = true;
    }
    /* What comes late (a backlog, packets a stalled sender still had) is no measure of where
     * the stream stands now. */
    if (expected == VLC_TICK_INVALID || t >= expected - JITTER_ALLOWED) {
        tk->anchor = t;
        tk->anchor_seen = now;
    }
    return t;
}

/* A decoding time for a picture that came with its presentation time only. Pictures arrive in
 * decoding order, so with a reorder depth of N the decoding times are the presentation times in
 * ascending order, N pictures behind: the clock then stays behind every picture the decoder
 * still holds, instead of running ahead with the newest presentation time. */
static vlc_tick_t DecodeTime(demux_t *demux, unsigned index, reorder_t *r, vlc_tick_t pts)
{
    /* The further NAL units of one picture share its time. */
    if (pts == r->picture_pts)
        return r->picture_dts;

    /* Learn the depth from the stream when its parameters did not give it (or understated it):
     * the pictures before this one that it is shown ahead of were held for it. */
    int later = 0;
    for (unsigned i = 0; i < r->recent_count; i++)
        if (r->recent[i] > pts)
            later++;
    if (later > r->depth) {
        if (later > 0)
            msg_Dbg(demux, "stream %u: reorder depth %d learnt", index, later);
        r->depth = later;
    }
    if (r->recent_count < MAX_REORDER)
        r->recent[r->recent_count++] = pts;
    else {
        memmove(r->recent, r->recent + 1, (MAX_REORDER - 1) * sizeof(r->recent[0]));
        r->recent[MAX_REORDER - 1] = pts;
    }

    unsigned at = r->pending_count;
    while (at > 0 && r->pending[at - 1] > pts)
        at--;
    memmove(r->pending + at + 1, r->pending + at, (r->pending_count - at) * sizeof(r->pending[0]));
    r->pending[at] = pts;
    r->pending_count++;

    unsigned depth = r->depth > 0 ? (unsigned)r->depth : 0;
    vlc_tick_t dts;
    if (r->pending_count > depth) {
        dts = r->pending[0];
        r->pending_count--;
        memmove(r->pending, r->pending + 1, r->pending_count * sizeof(r->pending[0]));
        if (r->last_popped != VLC_TICK_INVALID && dts > r->last_popped &&
            dts - r->last_popped < VLC_TICK_FROM_MS(1000))
            r->duration = dts - r->last_popped;
        r->last_popped = dts;
    } else {
        /* The first pictures: as many picture times before the earliest as are still missing. */
        dts = r->pending[0] - (vlc_tick_t)(depth + 1 - r->pending_count) * r->duration;
    }
    if (r->picture_dts != VLC_TICK_INVALID && dts < r->picture_dts)
        dts = r->picture_dts;
    if (dts > pts)
        dts = pts;
    r->picture_pts = pts;
    r->picture_dts = dts;
    return dts;
}

/* Follows the spread of the pictures' arrival, so that a link whose delay varies holds the clock
 * back by what the live delay does not cover, and a clean link keeps the short delay. */
static void RecordArrival(demux_t *demux, vlc_tick_t now, vlc_tick_t dts)
{
    demux_sys_t *sys = demux->p_sys;
    if (sys->first_arrival == VLC_TICK_INVALID)
        sys->first_arrival = now;
    if (now - sys->first_arrival < SPREAD_START)
        return;
    sys->arrivals.when[sys->arrivals.next] = now;
    sys->arrivals.lag[sys->arrivals.next] = now - dts;
    sys->arrivals.next = (sys->arrivals.next + 1) % SPREAD_SAMPLES;
    if (sys->arrivals.count < SPREAD_SAMPLES)
        sys->arrivals.count++;

    vlc_tick_t least = INT64_MAX, most = INT64_MIN;
    for (unsigned i = 0; i < sys->arrivals.count; i++) {
        if (sys->arrivals.when[i] < now - SPREAD_WINDOW)
            continue;
        if (sys->arrivals.lag[i] < least)
            least = sys->arrivals.lag[i];
        if (sys->arrivals.lag[i] > most)
            most = sys->arrivals.lag[i];
    }
    sys->least = least;
    sys->has_least = true;
    const vlc_tick_t reserve = sys->reserve > 0 ? sys->reserve : DECODE_RESERVE;
    vlc_tick_t target = most - least + reserve - sys->pts_delay;
    if (target < 0)
        target = 0;
    if (target > HOLD_MAX)
        target = HOLD_MAX;
    if (target > sys->hold)
        sys->hold += target - sys->hold < HOLD_GROWTH ? target - sys->hold : HOLD_GROWTH;
    else if (target < sys->hold)
        sys->hold -= sys->hold - target < HOLD_SHRINK ? sys->hold - target : HOLD_SHRINK;
    if (sys->hold - sys->hold_logged >= VLC_TICK_FROM_MS(20) ||
        sys->hold_logged - sys->hold >= VLC_TICK_FROM_MS(20) ||
        (sys->hold == 0 && sys->hold_logged != 0)) {
        msg_Dbg(demux, "live delay %" PRId64 " ms (arrival spread %" PRId64 " ms)",
                (sys->pts_delay + sys->hold) / 1000, (most - least) / 1000);
        sys->hold_logged = sys->hold;
    }
}

/* A discontinuity starts the spread afresh. */
static void ForgetArrivals(demux_sys_t *sys)
{
    sys->arrivals.count = sys->arrivals.next = 0;
    sys->has_least = false;
}

static void SetPcr(demux_t *demux, vlc_tick_t pcr)
{
    demux_sys_t *sys = demux->p_sys;
    if (sys->pcr == VLC_TICK_INVALID || pcr > sys->pcr) {
        sys->pcr = pcr;
        sys->pcr_seen = mdate();
        es_out_SetPCR(demux->out, pcr);
    }
}

/* The clock goes as far as every live track has whole pictures (or samples) for: a picture
 * still coming in must not be due before its last packet is in. */
static void UpdatePcr(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    vlc_tick_t newest = VLC_TICK_INVALID;
    for (unsigned i = 0; i < sys->track_count; i++)
        if (sys->tracks[i].es != NULL && sys->tracks[i].last > newest)
            newest = sys->tracks[i].last;
    if (newest == VLC_TICK_INVALID)
        return;
    bool has_video = false;
    for (unsigned i = 0; i < sys->track_count; i++)
        if (sys->tracks[i].es != NULL && sys->tracks[i].video &&
            sys->tracks[i].last != VLC_TICK_INVALID && sys->tracks[i].last >= newest - TRACK_STALE)
            has_video = true;

    /* The slowest live track sets the clock, so none of its blocks arrives late; but the
     * picture never waits on sound: where there is video, only video tracks count. */
    vlc_tick_t pcr = VLC_TICK_INVALID;
    for (unsigned i = 0; i < sys->track_count; i++) {
        const track_t *tk = &sys->tracks[i];
        if (tk->es == NULL || tk->last == VLC_TICK_INVALID || tk->last < newest - TRACK_STALE ||
            (has_video && !tk->video))
            continue;
        const vlc_tick_t ready = tk->video ? tk->closed : tk->last;
        if (ready == VLC_TICK_INVALID)
            return;
        if (pcr == VLC_TICK_INVALID || ready < pcr)
            pcr = ready;
    }
    if (pcr != VLC_TICK_INVALID)
        SetPcr(demux, pcr);
}

/* The longest pause a picture of the track may have between its packets. */
static vlc_tick_t UnitGap(const track_t *tk)
{
    vlc_tick_t longest = tk->unit.gap;
    const unsigned count = tk->units < UNIT_GAPS ? tk->units : UNIT_GAPS;
    for (unsigned i = 0; i < count; i++)
        if (tk->gaps[i] > longest)
            longest = tk->gaps[i];
    return longest * UNIT_GAP_RHYTHM > UNIT_GAP_FLOOR ? longest * UNIT_GAP_RHYTHM : UNIT_GAP_FLOOR;
}

/* Whether the input ends the track's open picture itself once no packet came for a while
 * (pictures that are whole in each packet end at once, and the codecs without delimiters at the
 * next picture). */
static bool EndsBySilence(const track_t *tk)
{
    return tk->es != NULL && tk->params.codec != 0 && !tk->whole_units && tk->unit.open &&
           tk->unit.has_slice;
}

/* The open picture is whole: its decoding time may be due from now on. With markEnd, VLC's
 * packetizer is told so (it would otherwise wait for the next picture to begin). The clock and
 * the spread go by when pictures are whole, which is when the decoder can have them. */
static void ClosePicture(demux_t *demux, track_t *tk, vlc_tick_t when, bool markEnd)
{
    demux_sys_t *sys = demux->p_sys;
    unit_t *u = &tk->unit;
    if (!u->open)
        return;
    u->open = false;
    if (markEnd && u->has_slice && tk->es != NULL) {
        uint8_t end[16];
        const size_t size = quillmera_picture_end(tk->params.codec, end);
        block_t *block = size > 0 ? block_Alloc(size) : NULL;
        if (block != NULL) {
            memcpy(block->p_buffer, end, size);
            block->i_pts = block->i_dts = VLC_TICK_INVALID;
            if (u->late)
                block->i_flags |= BLOCK_FLAG_PREROLL;
            Keep(tk, block);
            es_out_Send(demux->out, tk->es, block);
        }
    }
    tk->kept_pictures++;
    tk->gaps[tk->gap_next] = u->gap;
    tk->gap_next = (tk->gap_next + 1) % UNIT_GAPS;
    tk->units++;
    if (u->late)
        return;
    /* The last pictures of a burst are on time but bunched: no measure of the link. */
    if (when >= sys->settled)
        RecordArrival(demux, when, u->dts);
    tk->closed = u->dts;
    UpdatePcr(demux);
}

/* Whether a picture that begins now belongs to a backlog: after a stall, pictures that arrive
 * later than the live delay can show them are decoded but not shown, so the picture is back at
 * the normal delay as soon as the newest has come, rather than seconds behind. */
static bool Late(demux_t *demux, track_t *tk, unsigned index, vlc_tick_t arrival, vlc_tick_t *dts)
{
    demux_sys_t *sys = demux->p_sys;
    const vlc_tick_t now = mdate();
    if (!sys->catching_up && sys->previous_picture != VLC_TICK_INVALID &&
        arrival - sys->previous_picture > tk->interval + STALL_EXTRA) {
        sys->catching_up = true;
        sys->catch_up_until = sys->settled = now + CATCH_UP_WINDOW;
    }
    if (!sys->catching_up || !sys->has_least)
        return false;
    const vlc_tick_t behind = now - *dts - sys->least;
    if (behind <= sys->pts_delay + sys->hold) {
        sys->catching_up = false;
        return false;
    }
    if (now > sys->catch_up_until) {
        /* Still as far behind: the stream's clock lost the stall, and this picture is live. */
        msg_Dbg(demux, "stream %u: %" PRId64 " ms behind after a stall, taken as live", index,
                behind / 1000);
        tk->offset += behind;
        *dts += behind;
        tk->anchor = *dts;
        tk->anchor_seen = now;
        tk->reorder.pending_count = tk->reorder.recent_count = 0;
        tk->discontinuity = true;
        ForgetArrivals(sys);
        sys->catching_up = false;
        return false;
    }
    return true;
}

/* Follows the pictures of a video track: a packet with a new time ends the picture before it
 * and begins one. False for a packet of a picture the input already ended (its end came later
 * than the pauses of the stream so far let expect): the picture went to the decoder without it. */
static bool TakePicture(demux_t *demux, track_t *tk, unsigned index, const quillmera_item *it,
                        vlc_tick_t *dts, bool slice, bool *begins)
{
    *begins = false;
    unit_t *u = &tk->unit;
    /* The rest of a picture that MPEG-TS split into packets carries no time. */
    if (it->pts == AV_NOPTS_VALUE) {
        if (u->open) {
            u->arrival = it->arrival;
            u->has_slice |= slice;
        }
        return true;
    }
    if (u->has_time && it->pts == u->time) {
        const vlc_tick_t gap = it->arrival - u->arrival;
        if (gap > u->gap)
            u->gap = gap;
        u->arrival = it->arrival;
        if (!u->open) {
            tk->gaps[(tk->gap_next + UNIT_GAPS - 1) % UNIT_GAPS] = u->gap;
            msg_Dbg(demux,
                    "stream %u: a picture ended too soon: part of it came %" PRId64
                    " ms after its packet before",
                    index, gap / 1000);
            return false;
        }
        u->has_slice |= slice;
        *dts = u->dts;
        return true;
    }
    ClosePicture(demux, tk, mdate(), false);
    if (u->has_time && it->pts != u->time) {
        tk->steps[tk->step_next] = it->pts > u->time ? it->pts - u->time : u->time - it->pts;
        tk->step_next = (tk->step_next + 1) % INTERVAL_STEPS;
        if (tk->step_count < INTERVAL_STEPS)
            tk->step_count++;
        tk->interval = INT64_MAX;
        for (unsigned i = 0; i < tk->step_count; i++)
            if (tk->steps[i] < tk->interval)
                tk->interval = tk->steps[i];
    }
    const bool late = Late(demux, tk, index, it->arrival, dts);
    *begins = true;
    *u = (unit_t){.open = true,
                  .has_time = true,
                  .has_slice = slice,
                  .late = late,
                  .time = it->pts,
                  .dts = *dts,
                  .arrival = it->arrival};
    return true;
}

/* Where the stream stands now by the wall clock, from the latest clock reference. */
static vlc_tick_t ClockNow(const demux_sys_t *sys)
{
    return sys->pcr != VLC_TICK_INVALID ? sys->pcr + (mdate() - sys->pcr_seen) : TIME_ORIGIN;
}

/* Shows black in place of the last picture: the video's decoders go, and a black picture takes
 * their place on the video output, which otherwise keeps the last one on screen. The session is
 * kept: when pictures come again they are shown again. */
static void GoDark(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    const vlc_tick_t now = mdate();
    for (unsigned i = 0; i < sys->track_count; i++) {
        track_t *tk = &sys->tracks[i];
        if (!tk->video || tk->es == NULL)
            continue;
        es_out_Del(demux->out, tk->es);
        tk->es = NULL;
        tk->unit.open = false;
    }
    sys->dark = true;
    sys->catching_up = false;
    msg_Dbg(demux, "no picture for %" PRId64 " ms: shown black", (now - sys->last_picture) / 1000);

    const unsigned width = sys->black_width > 0 ? sys->black_width : 640;
    const unsigned height = sys->black_height > 0 ? sys->black_height : 360;
    const size_t bound = quillmera_black_jpeg_bound(width, height);
    block_t *block = block_Alloc(bound);
    if (block == NULL)
        return;
    block->i_buffer = quillmera_black_jpeg(width, height, block->p_buffer, bound);
    es_format_t fmt;
    es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_MJPG);
    fmt.b_packetized = true;
    fmt.video.i_width = fmt.video.i_visible_width = width;
    fmt.video.i_height = fmt.video.i_visible_height = height;
    /* Its rate sets how late the video output still shows it. */
    fmt.video.i_frame_rate = 1;
    fmt.video.i_frame_rate_base = BLACK_FRAME_RATE_BASE;
    sys->black = es_out_Add(demux->out, &fmt);
    es_format_Clean(&fmt);
    if (sys->black == NULL || block->i_buffer == 0) {
        block_Release(block);
        return;
    }
    const vlc_tick_t at = ClockNow(sys);
    block->i_pts = block->i_dts = at;
    es_out_Send(demux->out, sys->black, block);
    SetPcr(demux, at);
}

/* Pictures again after black: the video's decoders are back, each given what it needs to
 * decode the new picture, and the clock starts afresh for them. */
static void Brighten(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    if (sys->black != NULL) {
        es_out_Del(demux->out, sys->black);
        sys->black = NULL;
    }
    sys->dark = false;
    es_out_Control(demux->out, ES_OUT_RESET_PCR);
    sys->resume_until = mdate() + RESUME_CLOCK;
    for (unsigned i = 0; i < sys->track_count; i++) {
        track_t *tk = &sys->tracks[i];
        if (tk->video && tk->par != NULL && tk->es == NULL) {
            AddEs(demux, i, tk);
            if (tk->es != NULL)
                Replay(demux, tk);
        }
    }
    msg_Dbg(demux, "pictures again after %" PRId64 " ms without: shown again",
            (mdate() - sys->last_picture) / 1000);
}

/* A delimiter that begins a picture, dated as the picture's first block, which it goes ahead
 * of with the block's discontinuity. */
static void SendDelimiter(demux_t *demux, track_t *tk, block_t *first)
{
    uint8_t aud[8];
    const size_t size = quillmera_picture_start(tk->params.codec, aud);
    block_t *block = size > 0 ? block_Alloc(size) : NULL;
    if (block == NULL)
        return;
    memcpy(block->p_buffer, aud, size);
    block->i_pts = first->i_pts;
    block->i_dts = first->i_dts;
    block->i_flags = first->i_flags & (BLOCK_FLAG_PREROLL | BLOCK_FLAG_DISCONTINUITY);
    first->i_flags &= ~BLOCK_FLAG_DISCONTINUITY;
    Keep(tk, block);
    es_out_Send(demux->out, tk->es, block);
}

/* Hands a packet on. */
static void Forward(demux_t *demux, const quillmera_item *it)
{
    demux_sys_t *sys = demux->p_sys;
    const unsigned index = it->stream;
    if (index >= sys->track_count || sys->tracks[index].par == NULL || it->pkt->size <= 0)
        return;
    track_t *tk = &sys->tracks[index];
    if (tk->video) {
        if (sys->dark)
            Brighten(demux);
        sys->previous_picture = sys->last_picture;
        sys->last_picture = it->arrival;
        sys->pictured = true;
    }
    if (tk->es == NULL)
        return;

    block_t *block = block_Alloc((size_t)it->pkt->size);
    if (block == NULL)
        return;
    memcpy(block->p_buffer, it->pkt->data, (size_t)it->pkt->size);
    bool slice = true, key = false;
    if (tk->params.codec != 0 && it->pts != AV_NOPTS_VALUE) {
        block->i_buffer = quillmera_drop_repeated_param_sets(&tk->params, it->pts, block->p_buffer,
                                                             block->i_buffer);
        if (block->i_buffer == 0) {
            block_Release(block);
            return;
        }
        slice = quillmera_starts_slice(tk->params.codec, block->p_buffer, block->i_buffer);
        key = quillmera_starts_key(tk->params.codec, block->p_buffer, block->i_buffer) &&
              !(tk->unit.has_time && tk->unit.time == it->pts && tk->kept_last != NULL &&
                tk->kept != NULL);
    }

    /* RTP carries presentation times only (MPEG-TS carries both). */
    const int64_t ref = it->dts != AV_NOPTS_VALUE ? it->dts : it->pts;
    bool late = false, begins = false;
    if (ref != AV_NOPTS_VALUE) {
        const vlc_tick_t t = ToVlcTime(demux, tk, index, ref);
        vlc_tick_t pts = it->pts != AV_NOPTS_VALUE ? t + (it->pts - ref) : VLC_TICK_INVALID;
        vlc_tick_t dts = t;
        if (tk->discontinuity) {
            tk->reorder.pending_count = tk->reorder.recent_count = 0;
            ForgetArrivals(sys);
        }
        if (it->dts == AV_NOPTS_VALUE && tk->video)
            dts = DecodeTime(demux, index, &tk->reorder, pts);
        if (tk->video) {
            const vlc_tick_t before = dts;
            if (!TakePicture(demux, tk, index, it, &dts, slice, &begins)) {
                block_Release(block);
                return;
            }
            /* A backlog's re-timed picture moves with its decoding time. */
            if (pts != VLC_TICK_INVALID)
                pts += dts - before;
            late = tk->unit.late;
        } else if (sys->catching_up && sys->has_least) {
            late = mdate() - dts - sys->least > sys->pts_delay + sys->hold;
        }
        /* VLC's packetizers drop the flag that a backlog's picture is not to be shown, and the
         * decoder, taking such pictures for late ones, would then skip pictures it needs until
         * the next key picture: a backlog's picture is dated as if it were shown soon. Shown it
         * is not: the live pictures after it are later still. */
        if (late && tk->video && pts != VLC_TICK_INVALID &&
            pts < ClockNow(sys) - sys->pts_delay / 2)
            pts = ClockNow(sys) - sys->pts_delay / 2;
        block->i_pts = pts;
        tk->last = dts;
        tk->last_seen = mdate();
        if (block->i_pts != VLC_TICK_INVALID)
            block->i_pts += sys->hold;
        /* A shrinking hold must not take decoding time backwards. */
        dts += sys->hold;
        if (dts < tk->sent_dts)
            dts = tk->sent_dts;
        block->i_dts = tk->sent_dts = dts;
    } else {
        /* Further frames of one RTP packet (AAC) carry no time: the decoder interpolates. */
        block->i_dts = block->i_pts = VLC_TICK_INVALID;
    }
    if (tk->discontinuity) {
        block->i_flags |= BLOCK_FLAG_DISCONTINUITY;
        tk->discontinuity = false;
    }
    if (late)
        block->i_flags |= BLOCK_FLAG_PREROLL;
    if (it->pkt->flags & AV_PKT_FLAG_CORRUPT)
        block->i_flags |= BLOCK_FLAG_CORRUPTED;
    /* VLC's H.265 packetizer dates a picture from the unit that made it hand the picture
     * before on; ended by the input, the picture before no longer is: a delimiter in front of
     * each picture, with its times, stands in. */
    if (key)
        KeepFromHere(tk);
    if (begins && tk->params.codec == 265 && !tk->whole_units)
        SendDelimiter(demux, tk, block);
    if (tk->video)
        Keep(tk, block);
    es_out_Send(demux->out, tk->es, block);
    if (tk->video && tk->whole_units)
        ClosePicture(demux, tk, mdate(), true);
    else if (!tk->video)
        UpdatePcr(demux);
}

/* How long the stream may go without a picture before it is shown black (between sessions, as
 * for the last one). */
static vlc_tick_t BlackAfter(demux_sys_t *sys)
{
    bool video = false, slow = false;
    for (unsigned i = 0; i < sys->track_count; i++)
        if (sys->tracks[i].video && sys->tracks[i].par != NULL) {
            video = true;
            slow = slow || sys->tracks[i].interval >= SLOW_INTERVAL;
        }
    if (video)
        sys->slow = slow;

    return sys->slow ? BLACK_AFTER_SLOW : BLACK_AFTER;
}

/* The earliest moment a timer is due, at most WAIT_MAX from now. */
static vlc_tick_t NextDeadline(demux_t *demux, vlc_tick_t now)
{
    demux_sys_t *sys = demux->p_sys;
    vlc_tick_t deadline = now + WAIT_MAX;
    for (unsigned i = 0; i < sys->track_count; i++) {
        const track_t *tk = &sys->tracks[i];
        if (EndsBySilence(tk) && tk->unit.arrival + UnitGap(tk) < deadline)
            deadline = tk->unit.arrival + UnitGap(tk);
    }
    if (sys->show_black && sys->pictured && !sys->dark &&
        sys->last_picture + BlackAfter(sys) < deadline)
        deadline = sys->last_picture + BlackAfter(sys);
    if (now < sys->resume_until && now + VLC_TICK_FROM_MS(20) < deadline)
        deadline = now + VLC_TICK_FROM_MS(20);
    return deadline;
}

static void RunTimers(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    const vlc_tick_t now = mdate();
    /* A picture is whole once the pause after its last packet is longer than the stream's
     * pictures keep, and no packet is waiting to be read. */
    if (!quillmera_session_Pending(sys->session))
        for (unsigned i = 0; i < sys->track_count; i++) {
            track_t *tk = &sys->tracks[i];
            if (EndsBySilence(tk) && now >= tk->unit.arrival + UnitGap(tk))
                ClosePicture(demux, tk, now, true);
        }
    /* Packets still waiting to be read are pictures that came: a busy moment here is no
     * silence of the camera (and going dark on each would make every one a slow new start). */
    if (sys->show_black && sys->pictured && !sys->dark &&
        now >= sys->last_picture + BlackAfter(sys) && !quillmera_session_Pending(sys->session))
        GoDark(demux);
    if (now < sys->resume_until && !quillmera_session_Pending(sys->session))
        SetPcr(demux, ClockNow(sys));
}

static void WakeOnKill(void *opaque)
{
    demux_sys_t *sys = opaque;
    quillmera_session_Wake(sys->session);
}

static int Demux(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;

    vlc_interrupt_register(WakeOnKill, sys);
    quillmera_item *item =
        vlc_killed() ? NULL : quillmera_session_Next(sys->session, NextDeadline(demux, mdate()));
    vlc_interrupt_unregister();
    if (vlc_killed()) {
        quillmera_item_Free(item);
        return VLC_DEMUXER_EOF;
    }
    int ret = VLC_DEMUXER_SUCCESS;
    if (item != NULL) {
        switch (item->kind) {
        case QUILLMERA_ITEM_SESSION:
            ForgetTracks(demux);
            break;
        case QUILLMERA_ITEM_STREAM:
            SetStream(demux, item->stream, item->par, item->frame_rate);
            item->par = NULL;
            break;
        case QUILLMERA_ITEM_PACKET:
            Forward(demux, item);
            break;
        case QUILLMERA_ITEM_ENDED:
            if (item->last) {
                ret = VLC_DEMUXER_EOF;
                break;
            }
            ForgetTracks(demux);
            break;
        }
        quillmera_item_Free(item);
    }
    RunTimers(demux);
    return ret;
}

static int Control(demux_t *demux, int query, va_list args)
{
    demux_sys_t *sys = demux->p_sys;
    switch (query) {
    case DEMUX_CAN_SEEK:
    case DEMUX_CAN_PAUSE:
    case DEMUX_CAN_CONTROL_PACE:
        *va_arg(args, bool *) = false;
        return VLC_SUCCESS;
    case DEMUX_GET_PTS_DELAY:
        *va_arg(args, int64_t *) = sys->pts_delay;
        return VLC_SUCCESS;
    default:
        return VLC_EGENERIC;
    }
}

static void FreeSecret(char *secret)
{
    if (secret != NULL) {
        memset(secret, 0, strlen(secret));
        free(secret);
    }
}

/* Tears the session down and drops the tracks; the input itself stays. */
static void ReleaseInput(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    quillmera_session_Close(sys->session);
    sys->session = NULL;
    ForgetTracks(demux);
    if (sys->black != NULL) {
        es_out_Del(demux->out, sys->black);
        sys->black = NULL;
    }
}

static void CloseInput(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    ReleaseInput(demux);
    free(sys->safe_url);
    FreeSecret(sys->url);
    FreeSecret(sys->secret);
    free(sys);
    demux->p_sys = NULL;
}

static int DemuxFailed(demux_t *demux)
{
    (void)demux;
    return VLC_DEMUXER_EGENERIC;
}

/* The server could not be played. The inputs VLC tries next for rtsp:// cannot be interrupted
 * and would hold the player's stop for seconds, so this input stays and fails at once. */
static int Fail(demux_t *demux)
{
    if (demux->b_preparsing) {
        CloseInput(demux);
        return VLC_EGENERIC;
    }
    ReleaseInput(demux);
    demux->pf_demux = DemuxFailed;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

static int Open(vlc_object_t *obj)
{
    demux_t *demux = (demux_t *)obj;
    if (demux->out == NULL || demux->psz_location == NULL || demux->psz_location[0] == '\0')
        return VLC_EGENERIC;

    demux_sys_t *sys = calloc(1, sizeof(*sys));
    if (sys == NULL)
        return VLC_ENOMEM;
    demux->p_sys = sys;
    sys->origin = INT64_MIN;
    sys->pcr = VLC_TICK_INVALID;
    sys->first_arrival = VLC_TICK_INVALID;
    sys->last_picture = sys->previous_picture = VLC_TICK_INVALID;
    sys->pts_delay = VLC_TICK_FROM_MS(var_InheritInteger(demux, CACHING_OPTION));
    sys->audio = var_InheritBool(demux, AUDIO_OPTION);
    sys->show_black = var_InheritBool(demux, BLACK_OPTION);

    char *stripped = quillmera_strip_userinfo(demux->psz_location);
    if (stripped == NULL || asprintf(&sys->safe_url, "rtsp://%s", stripped) < 0)
        sys->safe_url = NULL;
    free(stripped);
    sys->secret = quillmera_password(demux->psz_location);
    if (sys->safe_url == NULL || asprintf(&sys->url, "rtsp://%s", demux->psz_location) < 0) {
        sys->url = NULL;
        CloseInput(demux);
        return VLC_ENOMEM;
    }

    const quillmera_session_config cfg = {
        .obj = obj,
        .url = sys->url,
        .safe_url = sys->safe_url,
        .secret = sys->secret,
        .audio = sys->audio,
        .shown = Shown,
    };
    sys->session = quillmera_session_Open(&cfg);
    if (sys->session == NULL)
        return Fail(demux);

    /* FFmpeg's frame threads hold back one picture each (VLC starts up to six), more than a live
     * preview's whole delay; unless the user chose how to decode, decode on one thread, and
     * pictures beyond 1080p on slice threads (see SetUpTrack). The decoders are the input's
     * children and read these when es_out_Add creates them. */
    vlc_object_t *input = (vlc_object_t *)demux->p_input;
    char *codec_options = var_InheritString(demux, "avcodec-options");
    if (input != NULL && var_InheritInteger(demux, "avcodec-threads") == 0 &&
        (codec_options == NULL || codec_options[0] == '\0')) {
        var_Create(input, "avcodec-threads", VLC_VAR_INTEGER);
        var_SetInteger(input, "avcodec-threads", 1);
        var_Create(input, "avcodec-options", VLC_VAR_STRING);
        sys->chooses_threads = true;
    }
    free(codec_options);

    const AVFormatContext *ctx = quillmera_session_Context(sys->session);
    for (unsigned i = 0; i < ctx->nb_streams; i++) {
        AVCodecParameters *par = avcodec_parameters_alloc();
        if (par != NULL && avcodec_parameters_copy(par, ctx->streams[i]->codecpar) >= 0)
            SetStream(demux, i, par, ctx->streams[i]->avg_frame_rate);
        else
            avcodec_parameters_free(&par);
    }
    unsigned shown = 0;
    for (unsigned i = 0; i < sys->track_count; i++)
        if (sys->tracks[i].es != NULL)
            shown++;
    /* An MPEG-TS stream describes no streams: they appear as its packets come. */
    if (shown == 0 && ctx->nb_streams > 0) {
        msg_Err(demux, "%s has no stream that can be shown", sys->safe_url);
        return Fail(demux);
    }
    msg_Dbg(demux, "playing %s: %u of %u streams", sys->safe_url, shown, ctx->nb_streams);
    if (quillmera_session_Start(sys->session) != VLC_SUCCESS)
        return Fail(demux);
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

static void Close(vlc_object_t *obj)
{
    CloseInput((demux_t *)obj);
}

/* clang-format off */
vlc_module_begin()
    set_shortname(N_("Quillmera RTSP"))
    set_description(N_("RTSP input for live camera preview (libavformat)"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_ACCESS)
    /* Below VLC's own RTSP input (priority 0): where that exists, it is chosen first. */
    set_capability("access_demux", -1)
    add_shortcut("rtsp")
    add_integer(CACHING_OPTION, CACHING_DEFAULT_MS, N_("Live preview delay (ms)"),
                N_("How long decoded pictures are held back before they are shown, to smooth out "
                   "network jitter. Lower is closer to live."),
                true)
        change_integer_range(0, 60000)
        change_safe()
    add_bool(AUDIO_OPTION, false, N_("Play audio"),
             N_("Also set up and play the camera's audio. The picture never waits for it."), true)
        change_safe()
    add_bool(BLACK_OPTION, true, N_("Black when no picture comes"),
             N_("Show black in place of the last picture once no picture has come for 2 s (2.4 s "
                "for a stream of a picture every half second or slower). Off, the last picture "
                "stays, for a reader of the pictures that times the silence itself."),
             true)
        change_safe()
    set_callbacks(Open, Close)
vlc_module_end()
