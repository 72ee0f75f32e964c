#include "streamserver.h"

#include "bitstreamedit.h"
#include "eventlog.h"
#include "picturerenderer.h"

#include <QRandomGenerator>
#include <algorithm>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <gst/video/video.h>

namespace {

// How long a transport stream with --ts-private starts with its other streams only.
constexpr gint64 VideoHeldBackUs = 500000;

QString bracketed(const QString &address)
{
    return address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(address) : address;
}

GstRTSPFilterResult dropClient(GstRTSPServer *, GstRTSPClient *, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

// H.264's bitrate, kbit/s: about 0.2 bits a pixel, so the sheet's edges and fine bars keep
// their shape through the encoder (its default of 2 Mbit/s smears them in key frames).
int h264Kbps(const SimOptions &o)
{
    const double kbps = double(o.size.width()) * o.size.height() * o.fps * 0.2 / 1000;
    return int(std::clamp(kbps, 2048.0, 40000.0));
}

// The video encoder and what follows it up to the RTP payloader or the MPEG-TS muxer.
QString videoBranch(const SimOptions &o)
{
    const int gop = o.gopFrames();
    // Slices as a multi-slice encoder makes them, still on one thread; the edit of the
    // parameter sets needs them in Annex B form.
    const QString slices =
        o.slices > 1 ? QStringLiteral(" option-string=\"slices=%1\"").arg(o.slices) : QString();
    const QString format = o.reorderInfo ? QString() : QStringLiteral(",stream-format=byte-stream");
    switch (o.codec) {
    case SimOptions::Codec::H264:
        if (!o.bFrames)
            // Every frame as soon as it is in: no look-ahead, no B-frames, and the parameter
            // sets with each key frame for late joiners. One thread makes one slice per
            // frame: a client joining mid-frame then misses no part of its first key frame
            // (with sliced threads it got the first slice only).
            return QStringLiteral("x264enc name=enc tune=zerolatency speed-preset=ultrafast "
                                  "bframes=0 threads=1 key-int-max=%1 rc-lookahead=0 "
                                  "sync-lookahead=0 bitrate=%2%3 ! "
                                  "video/x-h264,profile=constrained-baseline")
                .arg(gop)
                .arg(h264Kbps(o))
                .arg(slices);
        // The zero-latency tuning forbids B-frames, and the fastest preset turns them off: a
        // fixed pattern of N B-frames, no look-ahead beyond them, one frame thread.
        return QStringLiteral("x264enc name=enc speed-preset=superfast bframes=%1 b-adapt=false "
                              "b-pyramid=false threads=1 sliced-threads=false key-int-max=%2 "
                              "rc-lookahead=0 sync-lookahead=0 bitrate=%3%4 ! "
                              "video/x-h264,profile=main%5")
            .arg(o.bFrames)
            .arg(gop)
            .arg(h264Kbps(o))
            .arg(slices, format);
    case SimOptions::Codec::H265:
        if (!o.bFrames)
            return QStringLiteral("x265enc name=enc tune=zerolatency speed-preset=ultrafast "
                                  "key-int-max=%1 ! video/x-h265")
                .arg(gop);
        return QStringLiteral("x265enc name=enc speed-preset=ultrafast key-int-max=%1 "
                              "option-string=\"bframes=%2:b-adapt=0:b-pyramid=0:rc-lookahead=%3:"
                              "frame-threads=1:scenecut=0\" ! video/x-h265")
            .arg(gop)
            .arg(o.bFrames)
            .arg(o.bFrames + 1);
    case SimOptions::Codec::Mjpeg:
        return QStringLiteral("jpegenc name=enc quality=85");
    }
    return {};
}

// What the media factory builds: the pictures from the renderer through appsrc "src", and a
// live test tone beside them.
QString launchLine(const SimOptions &o)
{
    // A viewer may set up the video or the audio alone: the server leaves the other stream's
    // RTP unlinked, and a source whose data goes nowhere stops the whole stream with an
    // error. The tees take that for success.
    QString line = QStringLiteral("( appsrc name=src is-live=true format=time do-timestamp=false "
                                  "! tee allow-not-linked=true "
                                  "! videoconvert n-threads=2 ! video/x-raw,format=I420 ! %1 ")
                       .arg(videoBranch(o));
    QString audio;
    if (o.audio != SimOptions::Audio::None) {
        const bool aac = o.audio == SimOptions::Audio::Aac;
        const int rate = aac ? 48000 : 8000;
        // Buffers of 20 ms, as a camera's audio encoder takes them.
        audio = QStringLiteral("audiotestsrc name=tone is-live=true wave=ticks samplesperbuffer=%1 "
                               "! audio/x-raw,rate=%2,channels=1 ! tee allow-not-linked=true "
                               "! audioconvert ! ")
                    .arg(rate / 50)
                    .arg(rate);
        audio += aac                                  ? QStringLiteral("voaacenc bitrate=64000 ")
                 : o.audio == SimOptions::Audio::Pcma ? QStringLiteral("alawenc ")
                                                      : QStringLiteral("mulawenc ");
    }
    if (o.mpegTs) {
        const QString parse = o.codec == SimOptions::Codec::H265 ? "h265parse" : "h264parse";
        line += QStringLiteral("! %1 ! mux. ").arg(parse);
        if (!audio.isEmpty())
            line += audio + QStringLiteral("! aacparse ! mux. ");
        line += QStringLiteral("mpegtsmux name=mux alignment=7 ! rtpmp2tpay name=pay0 pt=33 )");
        return line;
    }
    switch (o.codec) {
    case SimOptions::Codec::H264:
        line += QStringLiteral("! rtph264pay name=pay0 pt=96 config-interval=-1 ");
        break;
    case SimOptions::Codec::H265:
        line += QStringLiteral("! rtph265pay name=pay0 pt=96 config-interval=-1 ");
        break;
    case SimOptions::Codec::Mjpeg:
        line += QStringLiteral("! rtpjpegpay name=pay0 pt=26 ");
        break;
    }
    switch (o.audio) {
    case SimOptions::Audio::None:
        break;
    case SimOptions::Audio::Aac:
        line += audio + QStringLiteral("! rtpmp4gpay name=pay1 pt=97 ");
        break;
    case SimOptions::Audio::Pcma:
        line += audio + QStringLiteral("! rtppcmapay name=pay1 pt=8 ");
        break;
    case SimOptions::Audio::Pcmu:
        line += audio + QStringLiteral("! rtppcmupay name=pay1 pt=0 ");
        break;
    }
    return line + QLatin1Char(')');
}

// A camera's encoder runs before anyone watches, so its first viewer joins somewhere inside a
// group of pictures. Ours starts with the first viewer, with a key frame: that key frame's RTP
// is thrown away (the payloader has seen it, so the SDP still has the parameter sets), the
// pictures that follow it go out undecodable as from a camera, and the next key frame comes
// after a random part of the interval, as for a viewer who connects at any moment.
struct MidGopJoin
{
    GstElement *encoder;
    GstClockTime first = GST_CLOCK_TIME_NONE;
    GstClockTime keyDue = GST_CLOCK_TIME_NONE; // none once forced
    GstClockTime wait = 0;
};

GstPadProbeReturn joinMidGop(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *join = static_cast<MidGopJoin *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST
                            ? gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0)
                            : GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return GST_PAD_PROBE_OK;
    if (!GST_CLOCK_TIME_IS_VALID(join->first)) {
        join->first = pts;
        join->keyDue = GST_CLOCK_TIME_IS_VALID(join->wait) ? pts + join->wait : GST_CLOCK_TIME_NONE;
    }
    if (pts == join->first)
        return GST_PAD_PROBE_DROP;
    if (GST_CLOCK_TIME_IS_VALID(join->keyDue) && pts >= join->keyDue) {
        join->keyDue = GST_CLOCK_TIME_NONE;
        gst_element_send_event(join->encoder, gst_video_event_new_upstream_force_key_unit(
                                                  GST_CLOCK_TIME_NONE, TRUE, 0));
    }
    // Done: the probe stays, but only compares times.
    return GST_PAD_PROBE_OK;
}

// A PLAY reply as from a server that leaves RTP-Info out: the viewer has only RTCP to go by.
void stripRtpInfo(GstRTSPClient *, GstRTSPContext *, GstRTSPMessage *message, gpointer)
{
    if (gst_rtsp_message_get_type(message) == GST_RTSP_MESSAGE_RESPONSE)
        gst_rtsp_message_remove_header(message, GST_RTSP_HDR_RTP_INFO, -1);
}

// The tone generator answers that it can seek, and the server then seeks the whole stream for
// a PLAY with a Range, which the live pictures refuse (503). A live camera cannot seek.
GstPadProbeReturn refuseSeeking(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_SEEKING)
        return GST_PAD_PROBE_OK;
    GstFormat format;
    gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
    gst_query_set_seeking(query, format, FALSE, 0, -1);
    return GST_PAD_PROBE_HANDLED;
}

GstPadProbeReturn dropData(GstPad *, GstPadProbeInfo *, gpointer)
{
    return GST_PAD_PROBE_DROP;
}

// The SDP of a DESCRIBE reply, as `edit` makes it.
template <typename Edit> void editSdp(GstRTSPMessage *message, Edit edit)
{
    if (gst_rtsp_message_get_type(message) != GST_RTSP_MESSAGE_RESPONSE)
        return;
    guint8 *data = nullptr;
    guint size = 0;
    if (gst_rtsp_message_get_body(message, &data, &size) != GST_RTSP_OK || size == 0)
        return;
    const QByteArray body = QByteArray(reinterpret_cast<const char *>(data), int(size));
    if (!body.startsWith("v=0"))
        return;
    const QByteArray edited = edit(body);
    gst_rtsp_message_set_body(message, reinterpret_cast<const guint8 *>(edited.constData()),
                              guint(edited.size()));
}

// The SDP without the parameter sets: the viewer meets them in the stream.
void stripSprop(GstRTSPClient *, GstRTSPContext *, GstRTSPMessage *message, gpointer)
{
    editSdp(message, &BitstreamEdit::withoutSprop);
}

// The SDP stating a picture size of the options' choosing.
void stateSize(GstRTSPClient *, GstRTSPContext *, GstRTSPMessage *message, gpointer options)
{
    const auto *o = static_cast<const SimOptions *>(options);
    editSdp(message, [o](const QByteArray &sdp) {
        return BitstreamEdit::withFramesize(sdp, o->sdpWidth, o->sdpHeight);
    });
}

// Each buffer of the encoder with its sequence parameter sets' VUI left out.
GstPadProbeReturn dropVui(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const QByteArray in(reinterpret_cast<const char *>(map.data), int(map.size));
    gst_buffer_unmap(buffer, &map);
    const QByteArray out = BitstreamEdit::withoutVui(in);
    if (out == in)
        return GST_PAD_PROBE_OK;
    GstBuffer *edited = gst_buffer_new_allocate(nullptr, gsize(out.size()), nullptr);
    gst_buffer_fill(edited, 0, out.constData(), gsize(out.size()));
    gst_buffer_copy_into(edited, buffer, GstBufferCopyFlags(GST_BUFFER_COPY_METADATA), 0, -1);
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = edited;
    return GST_PAD_PROBE_OK;
}

// What the PMT edit knows: the video's PIDs, and when the stream began.
struct TsRelabel
{
    std::set<int> videoPids;
    gint64 start = 0;
};

void relabelBuffer(GstBuffer *buffer, TsRelabel *ts)
{
    const gint64 now = g_get_monotonic_time();
    if (ts->start == 0)
        ts->start = now;
    // The video's first packets go as null packets, so a viewer meets the other streams'
    // packets first while its demuxer still has to learn the video's codec.
    const bool holdVideo = now - ts->start < VideoHeldBackUs;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        for (gsize at = 0; at + 188 <= map.size; at += 188) {
            unsigned char *packet = map.data + at;
            std::vector<int> pids;
            if (BitstreamEdit::relabelPmt(packet, &pids))
                ts->videoPids.insert(pids.begin(), pids.end());
            const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
            if (holdVideo && ts->videoPids.count(pid)) {
                packet[1] = 0x1F;
                packet[2] = 0xFF;
            }
        }
        gst_buffer_unmap(buffer, &map);
    }
}

// The muxer's PMT with the video given as private data.
GstPadProbeReturn relabelVideo(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *ts = static_cast<TsRelabel *>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList *list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            relabelBuffer(gst_buffer_list_get_writable(list, i), ts);
        GST_PAD_PROBE_INFO_DATA(info) = list;
        return GST_PAD_PROBE_OK;
    }
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    relabelBuffer(buffer, ts);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// Stamps each picture with the pipeline's running time as it leaves the source. This runs on
// the source's thread, which moves only while the pipeline plays. appsrc's do-timestamp stamps
// at push time instead: a picture pushed while a new pipeline went to PLAYING (clock set, base
// time not yet) got the clock's absolute time, hours ahead, and the RTP sinks held it and all
// after it back for as long: a viewer got no RTP at all.
GstPadProbeReturn stampNow(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstElement *source = GST_PAD_PARENT(pad);
    GstClock *clock = gst_element_get_clock(source);
    if (!clock)
        return GST_PAD_PROBE_OK;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(source);
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_PTS(buffer) = now > base ? now - base : 0;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

StreamServer::StreamServer(const SimOptions &options, PictureRenderer *renderer, EventLog *log,
                           QObject *parent)
    : QObject(parent)
    , m_link(std::make_shared<Link>())
    , m_options(options)
    , m_renderer(renderer)
    , m_log(log)
{
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &StreamServer::pushFrame);
    m_stopTimer.setSingleShot(true);
    connect(&m_stopTimer, &QTimer::timeout, this, &StreamServer::stopServing);
    m_hangTimer.setSingleShot(true);
    connect(&m_hangTimer, &QTimer::timeout, this, &StreamServer::hangStream);
    m_link->server = this;
}

namespace {

// What a signal handler holds: the link, and the client's number for client signals.
template <typename Link> struct Handler
{
    std::shared_ptr<Link> link;
    int number;
};

} // namespace

template <typename Callback>
void StreamServer::connectSignal(void *instance, const char *name, Callback cb, int number)
{
    using H = Handler<Link>;
    g_signal_connect_data(
        instance, name, G_CALLBACK(cb), new H{m_link, number},
        [](gpointer data, GClosure *) { delete static_cast<H *>(data); }, GConnectFlags(0));
}

StreamServer::~StreamServer()
{
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->server = nullptr;
    }
    m_frameTimer.stop();
    if (m_server)
        gst_rtsp_server_client_filter(m_server, dropClient, nullptr);
    std::vector<Source> sources;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sources.swap(m_sources);
    }
    for (const Source &s : sources) {
        if (s.held)
            gst_rtsp_media_unprepare(s.media);
        gst_object_unref(s.appsrc);
        if (s.encoder)
            gst_object_unref(s.encoder);
        g_object_unref(s.media);
    }
    if (m_server) {
        if (m_sourceId)
            g_source_remove(m_sourceId);
        g_object_unref(m_server);
    }
}

QString StreamServer::url() const
{
    return QStringLiteral("rtsp://%1:%2/1")
        .arg(bracketed(m_options.address))
        .arg(m_options.rtspPort);
}

bool StreamServer::start(QString *error)
{
    m_server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(m_server, m_options.address.toUtf8().constData());
    gst_rtsp_server_set_service(m_server, QByteArray::number(m_options.rtspPort).constData());

    const QByteArray launch = launchLine(m_options).toUtf8();
    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.constData());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_set_latency(factory, 0);
    // RTP and RTCP over UDP go out from the simulator's own address, not from every interface.
    const QByteArray address = m_options.address.toUtf8();
    GstRTSPAddressPool *udp = gst_rtsp_address_pool_new();
    gst_rtsp_address_pool_add_range(udp, address.constData(), address.constData(), 20000, 29999, 0);
    gst_rtsp_media_factory_set_address_pool(factory, udp);
    g_object_unref(udp);
    connectSignal(
        factory, "media-configure", +[](GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data) {
            auto *h = static_cast<Handler<Link> *>(data);
            std::lock_guard<std::mutex> lock(h->link->mutex);
            if (h->link->server)
                h->link->server->onMediaConfigure(media);
        });
    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(m_server);
    gst_rtsp_mount_points_add_factory(mounts, "/1", factory); // takes the factory
    g_object_unref(mounts);
    // Clients are served on threads of their own: while one waits for the stream to be ready,
    // the main thread goes on drawing pictures and answering the control port.
    GstRTSPThreadPool *pool = gst_rtsp_server_get_thread_pool(m_server);
    gst_rtsp_thread_pool_set_max_threads(pool, 4);
    g_object_unref(pool);
    connectSignal(
        m_server, "client-connected", +[](GstRTSPServer *, GstRTSPClient *client, gpointer data) {
            auto *h = static_cast<Handler<Link> *>(data);
            std::lock_guard<std::mutex> lock(h->link->mutex);
            if (h->link->server)
                h->link->server->onClientConnected(client);
        });

    GError *gerror = nullptr;
    GSource *source = gst_rtsp_server_create_source(m_server, nullptr, &gerror);
    if (!source) {
        *error = QStringLiteral("cannot listen for RTSP on %1:%2: %3")
                     .arg(bracketed(m_options.address))
                     .arg(m_options.rtspPort)
                     .arg(QString::fromUtf8(gerror ? gerror->message : "unknown error"));
        if (m_options.rtspPort < 1024)
            *error += QStringLiteral(" (ports below 1024 need root or CAP_NET_BIND_SERVICE, or a "
                                     "user network namespace; or use --rtsp-port 8554)");
        g_clear_error(&gerror);
        return false;
    }
    // The default context: Qt's event loop dispatches it.
    m_sourceId = g_source_attach(source, nullptr);
    g_source_unref(source);
    m_clock.start();
    return true;
}

void StreamServer::onClientConnected(GstRTSPClient *client)
{
    // On the main thread: the server's socket is served by the default context.
    const int number = ++m_clients;
    GstRTSPConnection *connection = gst_rtsp_client_get_connection(client);
    const char *ip = connection ? gst_rtsp_connection_get_ip(connection) : "?";
    m_log->line(QStringLiteral("rtsp client %1 connected from %2").arg(number).arg(ip));
    const bool refused = m_options.oneViewer && m_connected.size() > m_refused.size();
    m_connected.insert(number);
    if (m_connected.size() == 1)
        startFrames();
    if (refused) {
        // As a camera that serves one viewer: the next one learns it from its first request
        // for the stream.
        m_refused.insert(number);
        m_log->line(QStringLiteral("rtsp client %1 refused: one viewer at a time (--one-viewer)")
                        .arg(number));
        const auto refuse = +[](GstRTSPClient *, GstRTSPContext *, gpointer) {
            return GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH;
        };
        g_signal_connect(client, "pre-describe-request", G_CALLBACK(refuse), nullptr);
        g_signal_connect(client, "pre-setup-request", G_CALLBACK(refuse), nullptr);
    }
    if (!m_options.rtpInfo)
        g_signal_connect(client, "send-message", G_CALLBACK(stripRtpInfo), nullptr);
    if (!m_options.sprop)
        g_signal_connect(client, "send-message", G_CALLBACK(stripSprop), nullptr);
    if (m_options.sdpWidth > 0)
        g_signal_connect(client, "send-message", G_CALLBACK(stateSize), &m_options);
    connectSignal(
        client, "closed",
        +[](GstRTSPClient *, gpointer data) {
            auto *h = static_cast<Handler<Link> *>(data);
            std::lock_guard<std::mutex> lock(h->link->mutex);
            if (StreamServer *server = h->link->server) {
                server->m_log->line(QStringLiteral("rtsp client %1 closed").arg(h->number));
                const int number = h->number;
                QMetaObject::invokeMethod(
                    server, [server, number] { server->clientClosed(number); },
                    Qt::QueuedConnection);
            }
        },
        number);
    connectSignal(
        client, "play-request",
        +[](GstRTSPClient *, GstRTSPContext *, gpointer data) {
            auto *h = static_cast<Handler<Link> *>(data);
            std::lock_guard<std::mutex> lock(h->link->mutex);
            if (StreamServer *server = h->link->server) {
                server->m_log->line(QStringLiteral("rtsp client %1 play").arg(h->number));
                QMetaObject::invokeMethod(server, &StreamServer::clientPlays, Qt::QueuedConnection);
            }
        },
        number);
}

void StreamServer::onMediaConfigure(GstRTSPMedia *media)
{
    GstElement *bin = gst_rtsp_media_get_element(media);
    GstElement *appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
    // The server's RTP sinks wait for each packet's time plus the latency the pipeline reports
    // (about 20 ms here). The pictures are live and timed when drawn: send them at once.
    if (GstObject *pipeline = gst_element_get_parent(bin)) {
        if (GST_IS_PIPELINE(pipeline))
            gst_pipeline_set_latency(GST_PIPELINE(pipeline), 0);
        gst_object_unref(pipeline);
    }
    GstElement *encoder = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "enc");
    GstElement *pay = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "pay0");
    if (GstElement *tone = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "tone")) {
        GstPad *pad = gst_element_get_static_pad(tone, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, refuseSeeking, nullptr, nullptr);
        gst_object_unref(pad);
        gst_object_unref(tone);
    }
    if (encoder && !m_options.reorderInfo) {
        GstPad *src = gst_element_get_static_pad(encoder, "src");
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, dropVui, nullptr, nullptr);
        gst_object_unref(src);
    }
    if (m_options.tsPrivate) {
        if (GstElement *mux = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "mux")) {
            GstPad *src = gst_element_get_static_pad(mux, "src");
            gst_pad_add_probe(
                src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                relabelVideo, new TsRelabel,
                [](gpointer data) { delete static_cast<TsRelabel *>(data); });
            gst_object_unref(src);
            gst_object_unref(mux);
        }
    }
    gst_object_unref(bin);
    if (pay && (m_options.keyOnPlay || !encoder)) {
        gst_object_unref(pay);
        pay = nullptr;
    }
    if (!appsrc) {
        if (pay)
            gst_object_unref(pay);
        if (encoder)
            gst_object_unref(encoder);
        return;
    }
    GstCaps *caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                            m_options.size.width(), "height", G_TYPE_INT, m_options.size.height(),
                            "framerate", GST_TYPE_FRACTION, m_options.fps, 1, nullptr);
    const guint64 frameNs = GST_SECOND / guint64(m_options.fps);
    g_object_set(appsrc, "caps", caps, "min-latency", gint64(0), "max-latency", gint64(frameNs),
                 "max-buffers", guint64(2), nullptr);
    gst_caps_unref(caps);
    // Drop the oldest picture rather than queue up when the encoder falls behind.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(appsrc), "leaky-type"))
        gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    GstPad *pad = gst_element_get_static_pad(appsrc, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stampNow, nullptr, nullptr);
    gst_object_unref(pad);
    // The stream is shared, and left to itself it would be torn down as its last viewer
    // leaves. A viewer that reconnects at once then met it half torn down (503 to DESCRIBE),
    // or a fresh pipeline just starting. Once prepared, it stays so until the server goes.
    connectSignal(
        media, "prepared", +[](GstRTSPMedia *m, gpointer data) {
            auto *h = static_cast<Handler<Link> *>(data);
            std::lock_guard<std::mutex> lock(h->link->mutex);
            if (h->link->server)
                h->link->server->holdMedia(m);
        });
    connectSignal(
        media, "unprepared", +[](GstRTSPMedia *m, gpointer data) {
            auto *h = static_cast<Handler<Link> *>(data);
            std::lock_guard<std::mutex> lock(h->link->mutex);
            if (h->link->server)
                h->link->server->removeSource(m);
        });
    if (pay) {
        // The natural key frame after a whole interval needs no forcing.
        const int frames = QRandomGenerator::global()->bounded(1, m_options.gopFrames() + 1);
        auto *join = new MidGopJoin{GST_ELEMENT(gst_object_ref(encoder))};
        join->wait = frames < m_options.gopFrames()
                         ? GST_SECOND * guint64(frames) / guint64(m_options.fps)
                         : GST_CLOCK_TIME_NONE;
        GstPad *src = gst_element_get_static_pad(pay, "src");
        gst_pad_add_probe(
            src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            joinMidGop, join, [](gpointer data) {
                auto *join = static_cast<MidGopJoin *>(data);
                gst_object_unref(join->encoder);
                delete join;
            });
        gst_object_unref(src);
        gst_object_unref(pay);
        m_log->line(QStringLiteral("rtsp stream joined inside its group of pictures: first "
                                   "key frame after %1 of %2 pictures")
                        .arg(frames)
                        .arg(m_options.gopFrames()));
    }
    addSource(appsrc, encoder, media);
}

void StreamServer::addSource(GstElement *appsrc, GstElement *encoder, GstRTSPMedia *media)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sources.push_back({appsrc, encoder, GST_RTSP_MEDIA(g_object_ref(media)), false});
    }
    m_log->line(QStringLiteral("rtsp stream started (%1x%2 at %3 fps, %4)")
                    .arg(m_options.size.width())
                    .arg(m_options.size.height())
                    .arg(m_options.fps)
                    .arg(m_options.shapeText()));
    // Called on a client's thread, which waits for the first picture to build the SDP: the
    // pictures come from the main thread, where the camera lives.
    QMetaObject::invokeMethod(this, &StreamServer::startFrames, Qt::QueuedConnection);
}

void StreamServer::startFrames()
{
    if (m_frameTimer.isActive() || m_stopped)
        return;
    // Frames are due from now on at multiples of the frame period.
    m_tick = 0;
    m_clock.restart();
    pushFrame();
}

void StreamServer::holdMedia(GstRTSPMedia *media)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_sources.begin(), m_sources.end(),
                               [media](const Source &s) { return s.media == media; });
        if (it == m_sources.end() || it->held)
            return;
        it->held = true;
    }
    // Called as the first client's preparation completes: this counts as one more client
    // that prepared it, so the last one leaving no longer unprepares it.
    if (gst_rtsp_media_prepare(media, nullptr))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Source &s : m_sources)
        if (s.media == media)
            s.held = false;
}

void StreamServer::removeSource(GstRTSPMedia *media)
{
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
            if (it->media == media) {
                gst_object_unref(it->appsrc);
                if (it->encoder)
                    gst_object_unref(it->encoder);
                g_object_unref(it->media);
                m_sources.erase(it);
                removed = true;
                break;
            }
        }
    }
    if (removed)
        m_log->line(QStringLiteral("rtsp stream ended"));
}

void StreamServer::clientClosed(int number)
{
    m_connected.erase(number);
    m_refused.erase(number);
}

void StreamServer::scheduleFrame()
{
    // Against the clock rather than a fixed interval, so the rate does not drift.
    const qint64 due = (m_tick * 1000) / m_options.fps;
    m_frameTimer.start(int(std::max<qint64>(0, due - m_clock.elapsed())));
}

void StreamServer::pushFrame()
{
    // Nobody connected: no drawing until a client comes. The stream stays ready meanwhile.
    if (m_stopped || m_hung || m_connected.empty())
        return;
    std::vector<GstElement *> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Source &s : m_sources)
            targets.push_back(GST_ELEMENT(gst_object_ref(s.appsrc)));
    }
    if (targets.empty())
        return;

    const int w = m_options.size.width(), h = m_options.size.height();
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, gsize(w) * gsize(h) * 4, nullptr);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        QImage frame(map.data, w, h, w * 4, QImage::Format_RGB32);
        m_renderer->render(frame, m_frameNumber);
        gst_buffer_unmap(buffer, &map);
    }
    GST_BUFFER_DURATION(buffer) = GST_SECOND / guint64(m_options.fps);
    for (GstElement *appsrc : targets) {
        gst_app_src_push_buffer(GST_APP_SRC(appsrc), gst_buffer_ref(buffer));
        gst_object_unref(appsrc);
    }
    gst_buffer_unref(buffer);

    ++m_frameNumber;
    ++m_tick;
    // After a stall (a debugger, a suspended process) start the schedule afresh.
    if (m_clock.elapsed() - (m_tick * 1000) / m_options.fps > 1000) {
        m_tick = 0;
        m_clock.restart();
    }
    scheduleFrame();
}

void StreamServer::clientPlays()
{
    // The stream runs on while viewers come and go: a new one gets a key frame now rather
    // than at the next one the encoder would make (up to a --gop away), unless the viewer is
    // to wait as with most cameras.
    std::vector<GstElement *> encoders;
    if (m_options.keyOnPlay) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Source &s : m_sources)
            if (s.encoder)
                encoders.push_back(GST_ELEMENT(gst_object_ref(s.encoder)));
    }
    for (GstElement *encoder : encoders) {
        gst_element_send_event(
            encoder, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(encoder);
    }
    if (m_options.streamStopAfterMs >= 0 && !m_stopped && !m_stopTimer.isActive())
        m_stopTimer.start(m_options.streamStopAfterMs);
    if (m_options.streamHangAfterMs >= 0 && !m_hung && !m_hangTimer.isActive())
        m_hangTimer.start(m_options.streamHangAfterMs);
}

void StreamServer::hangStream()
{
    if (m_hung || m_stopped)
        return;
    m_hung = true;
    m_frameTimer.stop();
    std::vector<GstRTSPMedia *> media;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Source &s : m_sources)
            media.push_back(GST_RTSP_MEDIA(g_object_ref(s.media)));
    }
    for (GstRTSPMedia *m : media) {
        silence(m);
        g_object_unref(m);
    }
    m_log->line(QStringLiteral("rtsp stream hung (--stream-hang-after): no more RTP or RTCP, "
                               "sessions stay open"));
}

// Stopping the pictures alone would leave the RTP sessions sending sender reports, which a
// hung encoder's camera does not: everything the sessions send is thrown away from now on.
void StreamServer::silence(GstRTSPMedia *media)
{
    GstElement *bin = gst_rtsp_media_get_element(media);
    GstObject *pipeline = gst_element_get_parent(bin);
    gst_object_unref(bin);
    if (!pipeline)
        return;
    GstIterator *rtpbins = gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), "rtpbin");
    gst_object_unref(pipeline);
    if (!rtpbins)
        return;
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(rtpbins, &item) == GST_ITERATOR_OK) {
        auto *rtpbin = GST_ELEMENT(g_value_get_object(&item));
        GstIterator *pads = gst_element_iterate_src_pads(rtpbin);
        GValue padItem = G_VALUE_INIT;
        while (gst_iterator_next(pads, &padItem) == GST_ITERATOR_OK) {
            auto *pad = GST_PAD(g_value_get_object(&padItem));
            const gchar *name = GST_PAD_NAME(pad);
            if (g_str_has_prefix(name, "send_rtp_src") || g_str_has_prefix(name, "send_rtcp_src"))
                gst_pad_add_probe(
                    pad,
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    dropData, nullptr, nullptr);
            g_value_reset(&padItem);
        }
        g_value_unset(&padItem);
        gst_iterator_free(pads);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(rtpbins);
}

void StreamServer::stopServing()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_frameTimer.stop();
    m_log->line(QStringLiteral("rtsp server stopped (--stream-stop-after): clients dropped, port "
                               "closed"));
    if (m_sourceId) {
        g_source_remove(m_sourceId);
        m_sourceId = 0;
    }
    gst_rtsp_server_client_filter(m_server, dropClient, nullptr);
}
