#include "session.h"

#include "redact.h"

#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <vlc_interrupt.h>
#include <vlc_messages.h>
#ifdef _WIN32
#include <windows.h>
#endif

/* A dead server gives up a call after these; a stop never waits for them. */
#define CONNECT_TIMEOUT VLC_TICK_FROM_MS(5000)
/* Socket I/O: once packets flow, libavformat reports each silence this long (no RTP, no RTCP). */
#define READ_TIMEOUT VLC_TICK_FROM_MS(5000)
/* How long UDP may bring nothing before the session is set up again over TCP: a camera sends its
 * first packets within a frame or two of PLAY; a firewall that drops UDP, never. (libavformat
 * would switch by itself, but without tearing the UDP session down.) */
#define UDP_FIRST_PACKET_TIMEOUT VLC_TICK_FROM_MS(1200)
/* A backstop to libavformat's own time-outs before the first packet. */
#define FIRST_PACKET_TIMEOUT (READ_TIMEOUT + CONNECT_TIMEOUT)
/* Time the closing TEARDOWN may take before the connection is dropped anyway. */
#define CLOSE_GRACE VLC_TICK_FROM_MS(100)
/* A session without RTP and RTCP for this long has ended, or for three times the longest silence
 * the stream itself kept (a camera with a still scene sends pictures seconds apart, and its
 * sender reports in between), up to the longest. */
#define SESSION_SILENCE_MIN VLC_TICK_FROM_MS(10000)
#define SESSION_SILENCE_MAX VLC_TICK_FROM_MS(60000)
#define SILENCE_RHYTHM 3
/* Pauses before setting a session up again: the first short (a server that closed a session
 * usually takes the next), then doubling, as a camera that restarts takes its time. */
#define RETRY_FIRST VLC_TICK_FROM_MS(500)
#define RETRY_MAX VLC_TICK_FROM_MS(8000)
/* Bytes read ahead of the input at most; the network's buffers take the rest. */
#define QUEUE_LIMIT (32 << 20)
/* Streams a camera's session carries at most (libavformat ignores the others). */
#define MAX_STREAMS 16
/* No single allocation of libavformat may be larger, whatever a server claims to send (a
 * DESCRIBE reply's Content-Length is allocated and filled as it comes). A preview's largest
 * pictures, 4K and beyond, take a fraction of it. */
#define MAX_ALLOCATION (64 << 20)

struct quillmera_session
{
    quillmera_session_config cfg;
    AVFormatContext *ctx;
    AVPacket *pkt;

    vlc_thread_t thread;
    bool running;
    vlc_mutex_t lock;
    vlc_cond_t arrived; /* for the input: an item, or a wake */
    vlc_cond_t room;    /* for the thread: room in the queue, or a stop */
    quillmera_item *head, **tail;
    size_t queued; /* packet bytes */
    bool woken;
    atomic_bool stop;

    bool closing;        /* stopping: only the deadline counts, so TEARDOWN can still go out */
    vlc_tick_t deadline; /* the network call in progress gives up then */
    bool delivered;      /* a session has brought packets: from then on sessions are set up again */
    bool tcp; /* UDP brought nothing or was refused: RTP interleaved in the RTSP connection */
    bool refuses_udp; /* the server said so */
    bool udp_silent;  /* the session just read brought nothing over UDP */
    vlc_tick_t retry; /* the pause before the next attempt */
    vlc_tick_t silence_bound;
    unsigned announced;      /* streams of this session announced to the input */
    bool known[MAX_STREAMS]; /* whose codec the input knows */
};

/* The session whose libavformat call runs on this thread: its messages go to VLC's log, cleaned. */
static _Thread_local quillmera_session *log_owner;

static void LogFromLibav(void *avcl, int level, const char *fmt, va_list ap)
{
    quillmera_session *s = log_owner;
    if (s == NULL) {
        av_log_default_callback(avcl, level, fmt, ap);
        return;
    }
    /* Debug output dumps whole requests, credentials included. */
    if (level > AV_LOG_VERBOSE)
        return;

    static _Thread_local int print_prefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, fmt, ap, line, sizeof(line), &print_prefix);
    quillmera_redact(line, s->cfg.secret);
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
        line[--len] = '\0';
    if (len == 0)
        return;
    int type = level <= AV_LOG_ERROR     ? VLC_MSG_ERR
               : level <= AV_LOG_WARNING ? VLC_MSG_WARN
                                         : VLC_MSG_DBG;
    msg_Generic(s->cfg.obj, type, "%s", line);
}

static pthread_once_t setup_once = PTHREAD_ONCE_INIT;

static void SetUpLibav(void)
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
    /* libavformat's RTSP client allocates a reply's whole Content-Length up front and fills it
     * as the server sends: this bounds what one server can make the process allocate. */
    av_max_alloc(MAX_ALLOCATION);
}

static int Interrupted(void *opaque)
{
    quillmera_session *s = opaque;
    if (!s->closing && (atomic_load(&s->stop) || vlc_killed()))
        return 1;
    return mdate() > s->deadline;
}

/* An MPEG-TS stream whose PMT names no codec (private data) is binary data until libavformat
 * has probed its packets; its codec may be known only after other streams' packets came. */
static bool CodecUnknown(const AVStream *st)
{
    return st->codecpar->codec_id == AV_CODEC_ID_NONE ||
           st->codecpar->codec_id == AV_CODEC_ID_BIN_DATA;
}

static bool OpenContextOver(quillmera_session *s, int *error)
{
    AVFormatContext *ctx = avformat_alloc_context();
    if (ctx == NULL)
        return false;
    ctx->interrupt_callback.callback = Interrupted;
    ctx->interrupt_callback.opaque = s;
    /* No parser: it would hold each picture back until the next one starts. The input ends
     * each picture itself. */
    ctx->flags |= AVFMT_FLAG_NOBUFFER | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;

    AVDictionary *options = NULL;
    av_dict_set(&options, "rtsp_transport", s->tcp ? "tcp" : "udp", 0);
    av_dict_set_int(&options, "timeout", READ_TIMEOUT, 0); /* socket I/O, microseconds */
    /* Waiting for a missing UDP packet stalls the picture; give up on it soon. */
    av_dict_set_int(&options, "max_delay", 50000, 0);
    /* A key frame arrives as a burst of UDP packets. */
    av_dict_set_int(&options, "buffer_size", 1 << 20, 0);
    /* Cameras also describe metadata and backchannel streams: setting those up costs round trips
     * before the first picture and shows nothing. A camera has a handful of streams at most. */
    av_dict_set(&options, "allowed_media_types", s->cfg.audio ? "video+audio" : "video", 0);
    av_dict_set_int(&options, "max_streams", MAX_STREAMS, 0);

    msg_Dbg(s->cfg.obj, "opening %s", s->cfg.safe_url);
    s->deadline = mdate() + CONNECT_TIMEOUT;
    int ret = avformat_open_input(&ctx, s->cfg.url, av_find_input_format("rtsp"), &options);
    av_dict_free(&options);
    *error = ret;
    if (ret < 0) {
        /* avformat_open_input frees the context on failure. */
        if (ret == AVERROR(EPROTONOSUPPORT) && !s->tcp)
            msg_Dbg(s->cfg.obj, "%s refuses RTP over UDP", s->cfg.safe_url);
        else if (atomic_load(&s->stop) || vlc_killed())
            msg_Dbg(s->cfg.obj, "stopped while opening %s", s->cfg.safe_url);
        else if (mdate() > s->deadline)
            msg_Err(s->cfg.obj, "no answer from %s in time", s->cfg.safe_url);
        else
            msg_Err(s->cfg.obj, "cannot open %s: %s", s->cfg.safe_url, av_err2str(ret));
        return false;
    }
    for (unsigned i = 0; i < ctx->nb_streams && i < MAX_STREAMS; i++) {
        AVStream *st = ctx->streams[i];
        s->known[i] = !CodecUnknown(st);
        if (!s->cfg.shown(st->codecpar, s->cfg.audio))
            st->discard = AVDISCARD_ALL;
    }
    s->announced = ctx->nb_streams;
    s->ctx = ctx;
    s->deadline = mdate() + FIRST_PACKET_TIMEOUT;
    if (!s->tcp)
        av_opt_set_int(ctx, "timeout", UDP_FIRST_PACKET_TIMEOUT, AV_OPT_SEARCH_CHILDREN);
    msg_Dbg(s->cfg.obj, "RTP over %s", s->tcp ? "TCP" : "UDP");
    return true;
}

/* UDP first, then TCP where the server refuses UDP. */
static bool OpenContext(quillmera_session *s)
{
    int error = 0;
    if (OpenContextOver(s, &error))
        return true;
    if (error != AVERROR(EPROTONOSUPPORT) || s->tcp)
        return false;
    s->tcp = s->refuses_udp = true;
    return OpenContextOver(s, &error);
}

static void CloseContext(quillmera_session *s)
{
    if (s->ctx == NULL)
        return;
    const vlc_tick_t start = mdate();
    s->closing = true;
    s->deadline = start + CLOSE_GRACE;
    avformat_close_input(&s->ctx);
    s->closing = false;
    msg_Dbg(s->cfg.obj, "session closed in %" PRId64 " ms", (mdate() - start) / 1000);
}

void quillmera_item_Free(quillmera_item *item)
{
    if (item == NULL)
        return;
    avcodec_parameters_free(&item->par);
    av_packet_free(&item->pkt);
    free(item);
}

static quillmera_item *NewItem(quillmera_item_kind kind, unsigned stream)
{
    quillmera_item *item = calloc(1, sizeof(*item));
    if (item == NULL)
        return NULL;
    item->kind = kind;
    item->stream = stream;
    item->pts = item->dts = AV_NOPTS_VALUE;
    return item;
}

/* Queues an item for the input; waits for room while the input is behind. */
static void Push(quillmera_session *s, quillmera_item *item)
{
    if (item == NULL)
        return;
    const size_t bytes = item->pkt != NULL ? (size_t)item->pkt->size : 0;
    vlc_mutex_lock(&s->lock);
    while (s->queued > QUEUE_LIMIT && !atomic_load(&s->stop))
        vlc_cond_wait(&s->room, &s->lock);
    *s->tail = item;
    s->tail = &item->next;
    s->queued += bytes;
    vlc_cond_signal(&s->arrived);
    vlc_mutex_unlock(&s->lock);
}

static void PushStream(quillmera_session *s, unsigned index)
{
    const AVStream *st = s->ctx->streams[index];
    quillmera_item *item = NewItem(QUILLMERA_ITEM_STREAM, index);
    if (item == NULL)
        return;
    item->par = avcodec_parameters_alloc();
    if (item->par == NULL || avcodec_parameters_copy(item->par, st->codecpar) < 0) {
        quillmera_item_Free(item);
        return;
    }
    item->frame_rate = st->avg_frame_rate;
    Push(s, item);
}

/* Waits for `pause` unless stopped first; false when stopped. */
static bool Pause(quillmera_session *s, vlc_tick_t pause)
{
    const vlc_tick_t until = mdate() + pause;
    vlc_mutex_lock(&s->lock);
    while (!atomic_load(&s->stop) && mdate() < until)
        vlc_cond_timedwait(&s->room, &s->lock, until);
    vlc_mutex_unlock(&s->lock);
    return !atomic_load(&s->stop);
}

/* Streams that appeared (MPEG-TS sets its streams up from its packets) and codecs learnt from
 * packets since the input last heard. */
static void Announce(quillmera_session *s, unsigned packet_stream)
{
    for (unsigned i = s->announced; i < s->ctx->nb_streams && i < MAX_STREAMS; i++) {
        s->known[i] = !CodecUnknown(s->ctx->streams[i]);
        PushStream(s, i);
    }
    if (s->ctx->nb_streams > s->announced)
        s->announced = s->ctx->nb_streams;
    if (packet_stream < s->announced && packet_stream < MAX_STREAMS && !s->known[packet_stream] &&
        !CodecUnknown(s->ctx->streams[packet_stream])) {
        s->known[packet_stream] = true;
        PushStream(s, packet_stream);
    }
}

/* Reads the session until it ends or the thread is told to stop. */
static void ReadSession(quillmera_session *s)
{
    bool got = false;
    vlc_tick_t silent = 0, last = VLC_TICK_INVALID, longest = 0;
    s->silence_bound = SESSION_SILENCE_MIN;
    for (;;) {
        const vlc_tick_t called = mdate();
        int ret = av_read_frame(s->ctx, s->pkt);
        const vlc_tick_t now = mdate();
        if (atomic_load(&s->stop)) {
            if (ret >= 0)
                av_packet_unref(s->pkt);
            return;
        }
        if (ret == AVERROR(EAGAIN)) {
            if (now > s->deadline) {
                msg_Err(s->cfg.obj, "no data from %s in time", s->cfg.safe_url);
                return;
            }
            if (!Pause(s, VLC_TICK_FROM_MS(10)))
                return;
            continue;
        }
        if (ret == AVERROR(ETIMEDOUT) && got) {
            /* libavformat reports each silence of READ_TIMEOUT; a call that took longer was
             * woken by RTCP or a reply, and only its end was silent. */
            const vlc_tick_t took = now - called;
            silent = took <= READ_TIMEOUT + VLC_TICK_FROM_MS(500) ? silent + took : READ_TIMEOUT;
            if (silent >= s->silence_bound) {
                msg_Err(s->cfg.obj,
                        "no RTP or RTCP from %s for %" PRId64 " ms: the session has ended",
                        s->cfg.safe_url, silent / 1000);
                return;
            }
            continue;
        }
        if (ret == AVERROR(ETIMEDOUT) && !got && !s->tcp) {
            msg_Dbg(s->cfg.obj, "no packet over UDP: setting the session up over TCP");
            s->udp_silent = true;
            return;
        }
        if (ret < 0) {
            /* Nothing over TCP either: it was not the UDP, the next session tries it again. */
            if (!got)
                s->tcp = s->refuses_udp;
            if (!got && (ret == AVERROR_EXIT || ret == AVERROR(ETIMEDOUT) || now > s->deadline))
                msg_Err(s->cfg.obj, "no data from %s in time", s->cfg.safe_url);
            else
                msg_Err(s->cfg.obj, "input from %s ended: %s", s->cfg.safe_url, av_err2str(ret));
            return;
        }
        silent = 0;
        if (!got) {
            got = true;
            s->delivered = true;
            s->retry = RETRY_FIRST;
            /* From now on a call fails only with the stop; silences are counted. */
            s->deadline = INT64_MAX;
            av_opt_set_int(s->ctx, "timeout", READ_TIMEOUT, AV_OPT_SEARCH_CHILDREN);
        }
        if (last != VLC_TICK_INVALID && now - last > longest) {
            longest = now - last;
            vlc_tick_t bound = SILENCE_RHYTHM * longest;
            bound = bound < SESSION_SILENCE_MIN   ? SESSION_SILENCE_MIN
                    : bound > SESSION_SILENCE_MAX ? SESSION_SILENCE_MAX
                                                  : bound;
            if (bound > s->silence_bound) {
                msg_Dbg(s->cfg.obj,
                        "packets up to %" PRId64 " ms apart: the session ends after %" PRId64
                        " ms without RTP or RTCP",
                        longest / 1000, bound / 1000);
                s->silence_bound = bound;
            }
        }
        last = now;

        const unsigned index = s->pkt->stream_index >= 0 ? (unsigned)s->pkt->stream_index : 0;
        Announce(s, index);
        quillmera_item *item = NewItem(QUILLMERA_ITEM_PACKET, index);
        AVPacket *pkt = av_packet_alloc();
        if (item == NULL || pkt == NULL || s->pkt->stream_index < 0 ||
            index >= s->ctx->nb_streams) {
            quillmera_item_Free(item);
            av_packet_free(&pkt);
            av_packet_unref(s->pkt);
            continue;
        }
        const AVRational time_base = s->ctx->streams[index]->time_base;
        if (s->pkt->pts != AV_NOPTS_VALUE)
            item->pts = av_rescale_q(s->pkt->pts, time_base, AV_TIME_BASE_Q);
        if (s->pkt->dts != AV_NOPTS_VALUE)
            item->dts = av_rescale_q(s->pkt->dts, time_base, AV_TIME_BASE_Q);
        item->arrival = now;
        av_packet_move_ref(pkt, s->pkt);
        item->pkt = pkt;
        Push(s, item);
    }
}

static void *Run(void *data)
{
    quillmera_session *s = data;
    log_owner = s;
    for (;;) {
        if (s->ctx != NULL) {
            ReadSession(s);
            CloseContext(s);
            /* A firewall that drops UDP keeps dropping it: from now on, TCP. */
            if (s->udp_silent && !atomic_load(&s->stop)) {
                s->udp_silent = false;
                s->tcp = true;
                if (OpenContext(s)) {
                    Push(s, NewItem(QUILLMERA_ITEM_SESSION, 0));
                    for (unsigned i = 0; i < s->ctx->nb_streams && i < MAX_STREAMS; i++)
                        PushStream(s, i);
                    continue;
                }
            }
        }
        const bool stopped = atomic_load(&s->stop);
        if (stopped || !s->delivered) {
            /* A server that never sent a packet will not send one now. */
            quillmera_item *ended = NewItem(QUILLMERA_ITEM_ENDED, 0);
            if (ended != NULL)
                ended->last = true;
            Push(s, ended);
            break;
        }
        Push(s, NewItem(QUILLMERA_ITEM_ENDED, 0));
        do {
            msg_Dbg(s->cfg.obj, "setting %s up again in %" PRId64 " ms", s->cfg.safe_url,
                    s->retry / 1000);
            if (!Pause(s, s->retry))
                break;
            s->retry = s->retry * 2 > RETRY_MAX ? RETRY_MAX : s->retry * 2;
        } while (!OpenContext(s) && !atomic_load(&s->stop));
        if (s->ctx == NULL)
            continue;
        msg_Dbg(s->cfg.obj, "%s set up again: %u streams", s->cfg.safe_url, s->ctx->nb_streams);
        Push(s, NewItem(QUILLMERA_ITEM_SESSION, 0));
        for (unsigned i = 0; i < s->ctx->nb_streams && i < MAX_STREAMS; i++)
            PushStream(s, i);
    }
    log_owner = NULL;
    return NULL;
}

quillmera_session *quillmera_session_Open(const quillmera_session_config *cfg)
{
    quillmera_session *s = calloc(1, sizeof(*s));
    if (s == NULL)
        return NULL;
    s->cfg = *cfg;
    s->tail = &s->head;
    s->retry = RETRY_FIRST;
    atomic_init(&s->stop, false);
    vlc_mutex_init(&s->lock);
    vlc_cond_init(&s->arrived);
    vlc_cond_init(&s->room);
    avformat_network_init();
    pthread_once(&setup_once, SetUpLibav);
    s->pkt = av_packet_alloc();
    log_owner = s;
    const bool opened = s->pkt != NULL && OpenContext(s);
    log_owner = NULL;
    if (!opened) {
        quillmera_session_Close(s);
        return NULL;
    }
    return s;
}

const AVFormatContext *quillmera_session_Context(const quillmera_session *s)
{
    return s->ctx;
}

int quillmera_session_Start(quillmera_session *s)
{
    if (vlc_clone(&s->thread, Run, s, VLC_THREAD_PRIORITY_INPUT) != 0)
        return VLC_EGENERIC;
    s->running = true;
    return VLC_SUCCESS;
}

quillmera_item *quillmera_session_Next(quillmera_session *s, vlc_tick_t deadline)
{
    vlc_mutex_lock(&s->lock);
    while (s->head == NULL && !s->woken && mdate() < deadline)
        if (vlc_cond_timedwait(&s->arrived, &s->lock, deadline) != 0)
            break;
    s->woken = false;
    quillmera_item *item = s->head;
    if (item != NULL) {
        s->head = item->next;
        if (s->head == NULL)
            s->tail = &s->head;
        item->next = NULL;
        s->queued -= item->pkt != NULL ? (size_t)item->pkt->size : 0;
        vlc_cond_signal(&s->room);
    }
    vlc_mutex_unlock(&s->lock);
    return item;
}

bool quillmera_session_Pending(quillmera_session *s)
{
    vlc_mutex_lock(&s->lock);
    const bool pending = s->head != NULL;
    vlc_mutex_unlock(&s->lock);
    return pending;
}

void quillmera_session_Wake(quillmera_session *s)
{
    vlc_mutex_lock(&s->lock);
    s->woken = true;
    vlc_cond_signal(&s->arrived);
    vlc_mutex_unlock(&s->lock);
}

void quillmera_session_Close(quillmera_session *s)
{
    if (s == NULL)
        return;
    vlc_mutex_lock(&s->lock);
    atomic_store(&s->stop, true);
    vlc_cond_broadcast(&s->room);
    vlc_mutex_unlock(&s->lock);
    if (s->running)
        vlc_join(s->thread, NULL);
    log_owner = s;
    CloseContext(s);
    log_owner = NULL;
    while (s->head != NULL) {
        quillmera_item *next = s->head->next;
        quillmera_item_Free(s->head);
        s->head = next;
    }
    av_packet_free(&s->pkt);
    vlc_cond_destroy(&s->room);
    vlc_cond_destroy(&s->arrived);
    vlc_mutex_destroy(&s->lock);
    free(s);
    avformat_network_deinit();
}
