/* RTSP input for libvlc on systems whose VLC lacks one, built on libavformat's RTSP client.
 *
 * It registers for rtsp:// below VLC's own RTSP input, so a VLC that has one keeps using it.
 * It is tuned for a live camera preview: no stream probing, a short PTS delay, and a stop that
 * never waits on the network. */

#define _GNU_SOURCE /* asprintf */

#ifndef MODULE_STRING
#define MODULE_STRING "quillmera_rtsp"
#endif

/* VLC defines its translation markers in its own build only; this module is not translated. */
#define N_(str) (str)

#include "paramsets.h"
#include "redact.h"

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_es.h>
#include <vlc_interrupt.h>
#include <vlc_plugin.h>
#ifdef _WIN32
#include <windows.h>
#endif

#define CACHING_OPTION "quillmera-rtsp-caching"
#define AUDIO_OPTION "quillmera-rtsp-audio"
/* What an operator feels between a zoom press and its picture is this plus about 60 ms (measured on
 * loopback: 200 gave 265 ms, 150 gave 200 ms, 100 gave 155 ms but lost a picture now and then). */
#define CACHING_DEFAULT_MS 150

/* A dead server ends the input after these; the stop of the player never waits for them. */
#define CONNECT_TIMEOUT VLC_TICK_FROM_MS(5000)
#define READ_TIMEOUT VLC_TICK_FROM_MS(5000)
/* How long UDP may bring nothing before libavformat sets the stream up again over TCP: a camera
 * sends its first packets within a frame or two of PLAY; a firewall that drops UDP, never. */
#define UDP_FIRST_PACKET_TIMEOUT VLC_TICK_FROM_MS(1200)
/* Before its first packet libavformat may wait for UDP, then set the stream up again over TCP
 * and wait for that: room for both, as a backstop to its own time-outs. */
#define FIRST_PACKET_TIMEOUT (UDP_FIRST_PACKET_TIMEOUT + READ_TIMEOUT + CONNECT_TIMEOUT)
/* Time the closing TEARDOWN may take before the connection is dropped anyway. */
#define CLOSE_GRACE VLC_TICK_FROM_MS(100)
/* Stream time that departs from the wall clock by more than this is a jump, not jitter. */
#define MAX_JUMP VLC_TICK_FROM_MS(1000)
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
/* How far the hold may change with each video block: growing fast enough to follow a link that
 * gets worse, in steps too short to see; shrinking slower still, so that a passing spike does
 * not make it see-saw. */
#define HOLD_GROWTH VLC_TICK_FROM_MS(8)
#define HOLD_SHRINK VLC_TICK_FROM_MS(1)
#define HOLD_MAX VLC_TICK_FROM_MS(1000)
/* The first blocks after PLAY come in a burst that says nothing about the link. */
#define SPREAD_START VLC_TICK_FROM_MS(1000)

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

typedef struct
{
    es_out_id_t *es;   /* NULL for a track that is not shown */
    vlc_tick_t offset; /* VLC time minus stream time, microseconds */
    bool has_offset;
    bool discontinuity;   /* the next block follows a jump */
    vlc_tick_t last;      /* last decoding time handed on, VLC time */
    vlc_tick_t last_seen; /* mdate() when it was handed on */
    vlc_tick_t sent_dts;  /* the last decoding time handed on, hold included */
    bool video;
    bool pending; /* its codec is not known yet */
    reorder_t reorder;
} track_t;

struct demux_sys_t
{
    AVFormatContext *ctx;
    AVPacket *pkt;
    track_t *tracks;
    unsigned track_count;

    vlc_tick_t deadline; /* the network call in progress gives up then */
    bool closing;        /* stopping: only the deadline counts, so TEARDOWN can still go out */

    int64_t origin; /* first stream time seen, microseconds; INT64_MIN before */
    vlc_tick_t pcr; /* the newest clock reference of the stream */
    vlc_tick_t pcr_seen;
    vlc_tick_t pts_delay;

    /* How late video blocks arrive against their own time (wall clock minus decoding time). */
    struct
    {
        vlc_tick_t when[SPREAD_SAMPLES];
        vlc_tick_t lag[SPREAD_SAMPLES];
        unsigned next, count;
    } arrivals;
    vlc_tick_t hold;        /* every block is shown this much later than the live delay */
    vlc_tick_t hold_logged; /* the hold last reported */
    vlc_tick_t reserve;     /* for decoding and drawing the largest picture shown */
    vlc_tick_t first_arrival;
    bool chooses_threads; /* the user left the decoders' threads to the input */
    bool audio;           /* audio tracks are set up and shown */
    bool first_packet;    /* one has arrived */

    char *safe_url; /* the address for messages: without user information */
    char *secret;   /* the password, scrubbed from libavformat's messages */
};

/* The demux whose libavformat call runs on this thread: its messages go to VLC's log, cleaned. */
static _Thread_local demux_t *log_owner;

static void LogFromLibav(void *avcl, int level, const char *fmt, va_list ap)
{
    demux_t *demux = log_owner;
    if (demux == NULL) {
        av_log_default_callback(avcl, level, fmt, ap);
        return;
    }
    /* Debug output dumps whole requests, credentials included. */
    if (level > AV_LOG_VERBOSE)
        return;

    static _Thread_local int print_prefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, fmt, ap, line, sizeof(line), &print_prefix);
    quillmera_redact(line, demux->p_sys->secret);
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
        line[--len] = '\0';
    if (len == 0)
        return;
    int type = level <= AV_LOG_ERROR     ? VLC_MSG_ERR
               : level <= AV_LOG_WARNING ? VLC_MSG_WARN
                                         : VLC_MSG_DBG;
    msg_Generic(demux, type, "%s", line);
}

static pthread_once_t log_once = PTHREAD_ONCE_INIT;

static void InstallLogFilter(void)
{
    /* Global in libavutil, hence once, and the module must then outlive any unload by VLC: ELF
     * builds are linked with -z nodelete; on Windows it is pinned here, which also keeps the
     * destructors of its thread-local data, run at each thread's end, inside a loaded module. */
#ifdef _WIN32
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCWSTR)(void *)LogFromLibav, &self);
#endif
    av_log_set_callback(LogFromLibav);
}

static int Interrupted(void *opaque)
{
    demux_sys_t *sys = opaque;
    if (!sys->closing && vlc_killed())
        return 1;
    return mdate() > sys->deadline;
}

static es_out_id_t *AddTrack(demux_t *demux, unsigned index, const AVStream *st, track_t *tk)
{
    const AVCodecParameters *par = st->codecpar;
    es_format_t fmt;
    bool whole_frames = false;
    quillmera_video_info info = {0, 0, -1};

    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_H264);
        quillmera_h264_info(par->extradata, (size_t)par->extradata_size, &info);
        break;
    case AV_CODEC_ID_HEVC:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_HEVC);
        quillmera_hevc_info(par->extradata, (size_t)par->extradata_size, &info);
        break;
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG1VIDEO:
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_MPGV);
        break;
    case AV_CODEC_ID_MJPEG:
        /* RTP/JPEG packets come out as whole pictures. */
        es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_MJPG);
        whole_frames = true;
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
        msg_Dbg(demux, "stream %u: %s is not shown", index, avcodec_get_name(par->codec_id));
        return NULL;
    }
    /* A preview for focusing plays no sound: the program has no audio controls, and an audio
     * output would cost every stop its teardown. */
    if (fmt.i_cat == AUDIO_ES && !demux->p_sys->audio) {
        msg_Dbg(demux, "stream %u: %s, audio is not played", index,
                avcodec_get_name(par->codec_id));
        es_format_Clean(&fmt);
        return NULL;
    }

    fmt.i_id = (int)index;
    fmt.b_packetized = whole_frames;
    if (fmt.i_cat == VIDEO_ES) {
        if (par->width > 0 && par->height > 0) {
            info.width = (unsigned)par->width;
            info.height = (unsigned)par->height;
        }
        if (info.width > 0 && info.height > 0) {
            fmt.video.i_width = fmt.video.i_visible_width = info.width;
            fmt.video.i_height = fmt.video.i_visible_height = info.height;
        }
        tk->video = true;
        const uint64_t area = (uint64_t)info.width * info.height;
        const vlc_tick_t reserve = area > RESERVE_AREA
                                       ? (vlc_tick_t)(DECODE_RESERVE * area / RESERVE_AREA)
                                       : DECODE_RESERVE;
        demux_sys_t *sys = demux->p_sys;
        if (reserve > sys->reserve)
            sys->reserve = reserve;
        /* Before the first picture the hold may start where such a picture needs it, rather
         * than grow to it while pictures come late. */
        if (sys->first_arrival == VLC_TICK_INVALID && sys->reserve - sys->pts_delay > sys->hold)
            sys->hold =
                sys->reserve - sys->pts_delay > HOLD_MAX ? HOLD_MAX : sys->reserve - sys->pts_delay;
        /* One thread decodes a 4K H.265 picture in about as long as it is shown at 15 fps, and a
         * stop waits for the picture in hand; slice threads (an encoder's rows in parallel)
         * share it out without holding any picture back. */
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
        if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
            tk->reorder.duration =
                av_rescale(CLOCK_FREQ, st->avg_frame_rate.den, st->avg_frame_rate.num);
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

    es_out_id_t *es = es_out_Add(demux->out, &fmt);
    msg_Dbg(demux, "stream %u: %s, %d bytes of parameters, %ux%u, reorder depth %d", index,
            avcodec_get_name(par->codec_id), par->extradata_size, info.width, info.height,
            info.reorder);
    es_format_Clean(&fmt);
    return es;
}

/* VLC time for a stream time (microseconds). Streams start near TIME_ORIGIN; a jump of the
 * stream's clock (a camera restarting its RTP clock, the switch to RTCP-based timing, the
 * switch to TCP) is smoothed into continuous time, so playback neither stalls nor flushes. */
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
    if (tk->last != VLC_TICK_INVALID)
        expected = tk->last + (now - tk->last_seen);
    else if (sys->pcr != VLC_TICK_INVALID)
        expected = sys->pcr + (now - sys->pcr_seen);
    if ((expected != VLC_TICK_INVALID && (t > expected + MAX_JUMP || t < expected - MAX_JUMP)) ||
        t < VLC_TICK_0) {
        vlc_tick_t target = expected != VLC_TICK_INVALID ? expected : TIME_ORIGIN;
        msg_Dbg(demux, "stream %u: time jumps by %" PRId64 " ms", index, (t - target) / 1000);
        tk->offset += target - t;
        t = target;
        tk->discontinuity = true;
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

/* Follows the spread of the video's arrival, so that a link whose delay varies holds the clock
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
}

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
        if (tk->es != NULL && tk->last != VLC_TICK_INVALID && tk->last >= newest - TRACK_STALE &&
            (tk->video || !has_video) && (pcr == VLC_TICK_INVALID || tk->last < pcr))
            pcr = tk->last;
    }
    if (pcr == VLC_TICK_INVALID)
        return;
    if (sys->pcr == VLC_TICK_INVALID || pcr > sys->pcr) {
        sys->pcr = pcr;
        sys->pcr_seen = mdate();
        es_out_SetPCR(demux->out, pcr);
    }
}

/* Sets up the tracks of streams libavformat has added since (MPEG-TS adds its streams while
 * reading, not from the SDP, and may learn their codec only from their first packet). Streams
 * of the SDP that are not shown are discarded; those of an MPEG-TS must not be, or libavformat
 * ends the whole input. */
static void AddNewTracks(demux_t *demux, bool discard)
{
    demux_sys_t *sys = demux->p_sys;
    unsigned count = sys->ctx->nb_streams;
    if (count <= sys->track_count)
        return;
    track_t *tracks = realloc(sys->tracks, count * sizeof(*tracks));
    if (tracks == NULL)
        return;
    memset(tracks + sys->track_count, 0, (count - sys->track_count) * sizeof(*tracks));
    sys->tracks = tracks;
    for (unsigned i = sys->track_count; i < count; i++) {
        AVStream *st = sys->ctx->streams[i];
        tracks[i].last = VLC_TICK_INVALID;
        tracks[i].pending = st->codecpar->codec_id == AV_CODEC_ID_NONE;
        if (!tracks[i].pending)
            tracks[i].es = AddTrack(demux, i, st, &tracks[i]);
        if (tracks[i].es == NULL && discard)
            st->discard = AVDISCARD_ALL;
    }
    sys->track_count = count;
}

static void Forward(demux_t *demux, const AVPacket *pkt)
{
    demux_sys_t *sys = demux->p_sys;
    if (pkt->stream_index >= 0 && (unsigned)pkt->stream_index >= sys->track_count)
        AddNewTracks(demux, false);
    if (pkt->stream_index < 0 || (unsigned)pkt->stream_index >= sys->track_count || pkt->size <= 0)
        return;
    unsigned index = (unsigned)pkt->stream_index;
    track_t *tk = &sys->tracks[index];
    if (tk->pending && sys->ctx->streams[index]->codecpar->codec_id != AV_CODEC_ID_NONE) {
        tk->pending = false;
        tk->es = AddTrack(demux, index, sys->ctx->streams[index], tk);
    }
    if (tk->es == NULL)
        return;
    const AVStream *st = sys->ctx->streams[index];

    block_t *block = block_Alloc((size_t)pkt->size);
    if (block == NULL)
        return;
    memcpy(block->p_buffer, pkt->data, (size_t)pkt->size);

    /* RTP carries presentation times only (MPEG-TS carries both). */
    int64_t ref = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ref != AV_NOPTS_VALUE) {
        vlc_tick_t dts =
            ToVlcTime(demux, tk, index, av_rescale_q(ref, st->time_base, AV_TIME_BASE_Q));
        block->i_pts = pkt->pts != AV_NOPTS_VALUE
                           ? dts + av_rescale_q(pkt->pts - ref, st->time_base, AV_TIME_BASE_Q)
                           : VLC_TICK_INVALID;
        if (tk->discontinuity) {
            tk->reorder.pending_count = tk->reorder.recent_count = 0;
            ForgetArrivals(sys);
        }
        if (pkt->dts == AV_NOPTS_VALUE && tk->video)
            dts = DecodeTime(demux, index, &tk->reorder, block->i_pts);
        if (tk->video)
            RecordArrival(demux, mdate(), dts);
        tk->last = dts;
        tk->last_seen = mdate();
        UpdatePcr(demux);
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
    if (pkt->flags & AV_PKT_FLAG_CORRUPT)
        block->i_flags |= BLOCK_FLAG_CORRUPTED;
    es_out_Send(demux->out, tk->es, block);
}

static int Demux(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;

    log_owner = demux;
    int ret = av_read_frame(sys->ctx, sys->pkt);
    log_owner = NULL;

    if (ret == AVERROR(EAGAIN)) {
        if (mdate() > sys->deadline)
            return VLC_DEMUXER_EOF;
        vlc_msleep_i11e(VLC_TICK_FROM_MS(10));
        return VLC_DEMUXER_SUCCESS;
    }
    if (ret < 0) {
        if (vlc_killed())
            return VLC_DEMUXER_EOF;
        if (ret == AVERROR_EXIT || mdate() > sys->deadline)
            msg_Err(demux, "no data from %s in time", sys->safe_url);
        else
            msg_Err(demux, "input from %s ended: %s", sys->safe_url, av_err2str(ret));
        return VLC_DEMUXER_EOF;
    }

    sys->deadline = mdate() + READ_TIMEOUT;
    if (!sys->first_packet) {
        sys->first_packet = true;
        /* From now on a silence is a dead input, not a blocked transport. */
        av_opt_set_int(sys->ctx, "timeout", READ_TIMEOUT, AV_OPT_SEARCH_CHILDREN);
    }
    Forward(demux, sys->pkt);
    av_packet_unref(sys->pkt);
    return VLC_DEMUXER_SUCCESS;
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

/* Closes the session and drops the tracks; the input itself stays. */
static void ReleaseInput(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    if (sys->ctx != NULL) {
        vlc_tick_t start = mdate();
        sys->closing = true;
        sys->deadline = start + CLOSE_GRACE;
        log_owner = demux;
        avformat_close_input(&sys->ctx);
        log_owner = NULL;
        msg_Dbg(demux, "session closed in %" PRId64 " ms", (mdate() - start) / 1000);
    }
    for (unsigned i = 0; i < sys->track_count; i++)
        if (sys->tracks[i].es != NULL)
            es_out_Del(demux->out, sys->tracks[i].es);
    free(sys->tracks);
    sys->tracks = NULL;
    sys->track_count = 0;
}

static void CloseInput(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    ReleaseInput(demux);
    av_packet_free(&sys->pkt);
    free(sys->safe_url);
    FreeSecret(sys->secret);
    free(sys);
    demux->p_sys = NULL;
    avformat_network_deinit();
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
    sys->pts_delay = VLC_TICK_FROM_MS(var_InheritInteger(demux, CACHING_OPTION));
    sys->audio = var_InheritBool(demux, AUDIO_OPTION);
    avformat_network_init();
    pthread_once(&log_once, InstallLogFilter);

    char *stripped = quillmera_strip_userinfo(demux->psz_location);
    if (stripped == NULL || asprintf(&sys->safe_url, "rtsp://%s", stripped) < 0)
        sys->safe_url = NULL;
    free(stripped);
    sys->secret = quillmera_password(demux->psz_location);
    sys->pkt = av_packet_alloc();
    sys->ctx = avformat_alloc_context();
    char *url = NULL;
    if (sys->safe_url == NULL || sys->pkt == NULL || sys->ctx == NULL ||
        asprintf(&url, "rtsp://%s", demux->psz_location) < 0) {
        CloseInput(demux);
        return VLC_ENOMEM;
    }

    sys->ctx->interrupt_callback.callback = Interrupted;
    sys->ctx->interrupt_callback.opaque = sys;
    /* No parser: it would hold each picture back until the next one starts. VLC's own
     * packetizer assembles the pictures instead. */
    sys->ctx->flags |= AVFMT_FLAG_NOBUFFER | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;

    AVDictionary *options = NULL;
    /* UDP first; libavformat falls back to TCP interleaved when UDP brings nothing. */
    av_dict_set(&options, "rtsp_transport", "udp+tcp", 0);
    av_dict_set_int(&options, "timeout", READ_TIMEOUT, 0); /* socket I/O, microseconds */
    /* Waiting for a missing UDP packet stalls the picture; give up on it soon. */
    av_dict_set_int(&options, "max_delay", 50000, 0);
    /* A key frame arrives as a burst of UDP packets. */
    av_dict_set_int(&options, "buffer_size", 1 << 20, 0);
    /* Cameras also describe metadata and backchannel streams: setting those up costs round trips
     * before the first picture and shows nothing. A camera has a handful of streams at most. */
    av_dict_set(&options, "allowed_media_types", sys->audio ? "video+audio" : "video", 0);
    av_dict_set_int(&options, "max_streams", 16, 0);

    msg_Dbg(demux, "opening %s", sys->safe_url);
    sys->deadline = mdate() + CONNECT_TIMEOUT;
    log_owner = demux;
    int ret = avformat_open_input(&sys->ctx, url, av_find_input_format("rtsp"), &options);
    log_owner = NULL;
    memset(url, 0, strlen(url));
    free(url);
    av_dict_free(&options);
    if (ret < 0) {
        /* avformat_open_input frees the context on failure. */
        sys->ctx = NULL;
        if (vlc_killed())
            msg_Dbg(demux, "stopped while opening %s", sys->safe_url);
        else if (mdate() > sys->deadline)
            msg_Err(demux, "no answer from %s in time", sys->safe_url);
        else
            msg_Err(demux, "cannot open %s: %s", sys->safe_url, av_err2str(ret));
        return Fail(demux);
    }

    /* FFmpeg's frame threads hold back one picture each (VLC starts up to six), more than a live
     * preview's whole delay; unless the user chose how to decode, decode on one thread, and
     * pictures beyond 1080p on slice threads (see AddTrack). The decoders are the input's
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
    AddNewTracks(demux, true);
    unsigned shown = 0;
    for (unsigned i = 0; i < sys->track_count; i++)
        if (sys->tracks[i].es != NULL)
            shown++;
    /* An MPEG-TS stream describes no streams: they appear as its packets come. */
    if (shown == 0 && sys->ctx->nb_streams > 0) {
        msg_Err(demux, "%s has no stream that can be shown", sys->safe_url);
        return Fail(demux);
    }

    sys->deadline = mdate() + FIRST_PACKET_TIMEOUT;
    av_opt_set_int(sys->ctx, "timeout", UDP_FIRST_PACKET_TIMEOUT, AV_OPT_SEARCH_CHILDREN);
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    msg_Dbg(demux, "playing %s: %u of %u streams", sys->safe_url, shown, sys->track_count);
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
    set_callbacks(Open, Close)
vlc_module_end()
