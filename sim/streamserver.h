#ifndef STREAMSERVER_H
#define STREAMSERVER_H

#include "simoptions.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstRTSPMedia GstRTSPMedia;
typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;
typedef struct _GstRTSPClient GstRTSPClient;

class EventLog;
class PictureRenderer;

// The RTSP server: one shared H.264 stream at /1, fed with the renderer's pictures at the
// frame rate while any RTSP client is connected. Made for the first client, the stream stays
// ready for the next ones until the simulator ends. It runs on GLib's default main context, which
// is the one Qt's event loop runs, so the whole simulator lives on one thread (the encoder has its
// own).
class StreamServer : public QObject
{
    Q_OBJECT
public:
    StreamServer(const SimOptions &options, PictureRenderer *renderer, EventLog *log,
                 QObject *parent = nullptr);
    ~StreamServer() override;

    // Listens on the RTSP port; false with the reason when it cannot.
    bool start(QString *error);
    QString url() const;

private:
    // GStreamer's signals come on its threads, and some after the server is gone (a client
    // closes as the server drops it): they reach the server through this link, which the
    // destructor cuts.
    struct Link
    {
        std::mutex mutex;
        StreamServer *server;
    };
    template <typename Callback>
    void connectSignal(void *instance, const char *name, Callback cb, int number = 0);
    void onMediaConfigure(GstRTSPMedia *media);
    void onClientConnected(GstRTSPClient *client);
    void addSource(GstElement *appsrc, GstElement *encoder, GstRTSPMedia *media);
    void holdMedia(GstRTSPMedia *media);
    void removeSource(GstRTSPMedia *media);
    void clientClosed(int number);
    void startFrames();
    void scheduleFrame();
    void pushFrame();
    void clientPlays();
    void stopServing();
    void hangStream();
    static void silence(GstRTSPMedia *media);

    std::shared_ptr<Link> m_link;
    SimOptions m_options;
    PictureRenderer *m_renderer;
    EventLog *m_log;
    GstRTSPServer *m_server = nullptr;
    unsigned m_sourceId = 0;
    struct Source
    {
        GstElement *appsrc;
        GstElement *encoder;
        GstRTSPMedia *media;
        bool held; // prepared once more by the server itself, for as long as it runs
    };
    std::mutex m_mutex;
    std::vector<Source> m_sources;
    QTimer m_frameTimer;
    QElapsedTimer m_clock;
    qint64 m_frameNumber = 0; // frames drawn, shown in the picture
    qint64 m_tick = 0;        // frames since the schedule began
    int m_clients = 0;
    std::set<int> m_connected; // RTSP clients with an open connection, by number
    std::set<int> m_refused;   // of those, the ones --one-viewer turned away
    QTimer m_stopTimer;
    bool m_stopped = false;
    QTimer m_hangTimer;
    bool m_hung = false; // no more pictures, and nothing leaves the RTP sessions
};

#endif // STREAMSERVER_H
