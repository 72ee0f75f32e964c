/* The camera's RTSP session, on libavformat's RTSP client, read on a thread of its own so that
 * the input can act on time while the network is silent: close a picture whose last packet is
 * in, turn a stream that stopped black. When a session that brought packets ends (the server
 * closed it, an error, or no RTP nor RTCP for a bound learnt from the stream's rhythm), the
 * thread tears it down and sets up a new one, after a pause that grows with each failure, until
 * the input stops it. Whatever comes reaches the input as items, in order. */

#ifndef QUILLMERA_SESSION_H
#define QUILLMERA_SESSION_H

#include <libavformat/avformat.h>
#include <stdbool.h>
#include <vlc_common.h>

typedef struct quillmera_session quillmera_session;

typedef enum {
    QUILLMERA_ITEM_SESSION, /* a new session began: the streams of the one before are gone */
    QUILLMERA_ITEM_STREAM,  /* a stream to set up, or one whose codec has become known */
    QUILLMERA_ITEM_PACKET,
    QUILLMERA_ITEM_ENDED, /* the session ended; a new one follows unless `last` */
} quillmera_item_kind;

typedef struct quillmera_item
{
    struct quillmera_item *next;
    quillmera_item_kind kind;
    unsigned stream;
    /* STREAM */
    AVCodecParameters *par;
    AVRational frame_rate;
    /* PACKET */
    AVPacket *pkt;
    int64_t pts, dts;   /* microseconds, AV_NOPTS_VALUE when unknown */
    vlc_tick_t arrival; /* when it was read */
    /* ENDED */
    bool last;
} quillmera_item;

typedef struct
{
    vlc_object_t *obj;    /* for messages */
    const char *url;      /* with its credentials */
    const char *safe_url; /* for messages: without them */
    const char *secret;   /* the password, scrubbed from libavformat's messages */
    bool audio;           /* set up the audio as well */
    /* Whether a stream described by the SDP is shown; the others are discarded. */
    bool (*shown)(const AVCodecParameters *par, bool audio);
} quillmera_session_config;

/* Sets the first session up on the calling thread, whose stop interrupts it. NULL when the
 * server cannot be played (the reason is logged). The strings of cfg must outlive the session. */
quillmera_session *quillmera_session_Open(const quillmera_session_config *cfg);
/* The first session's streams, for the input to set up before Start. */
const AVFormatContext *quillmera_session_Context(const quillmera_session *s);
/* Starts reading on the session's thread. */
int quillmera_session_Start(quillmera_session *s);
/* The next item, waiting until deadline at most: NULL when none came or Wake was called. */
quillmera_item *quillmera_session_Next(quillmera_session *s, vlc_tick_t deadline);
/* True when an item is waiting. */
bool quillmera_session_Pending(quillmera_session *s);
/* Ends a wait in Next at once (from any thread). */
void quillmera_session_Wake(quillmera_session *s);
/* Stops the thread, tears the session down (within a short grace) and frees everything. */
void quillmera_session_Close(quillmera_session *s);

void quillmera_item_Free(quillmera_item *item);

#endif
