#ifndef SIMOPTIONS_H
#define SIMOPTIONS_H

#include <QSize>
#include <QString>
#include <QStringList>

class QCommandLineParser;

// What the simulator was asked to be: addresses, picture, timings and fault modes.
class SimOptions
{
public:
    // Parses the command line (without the program name). False with a message on bad input;
    // helpRequested() tells a --help apart from an error.
    bool parse(const QStringList &arguments, QString *error);
    bool helpRequested() const { return m_help; }
    static QString helpText();

    QString address = QStringLiteral("127.0.0.1");
    quint16 controlPort = 5678;
    quint16 rtspPort = 554;
    bool stream = true;
    QSize size{1280, 720};
    int fps = 25;
    QString logFile;
    int calibrationMs = 3000;
    // The lens's focus error before a calibration and what is left of it after, as the sigma
    // of a Gaussian blur in picture pixels; 0: sharp throughout.
    double focusError = 0;
    double focusResidual = 0.7;

    // The stream's shape.
    enum class Codec { H264, H265, Mjpeg };
    enum class Audio { None, Aac, Pcma, Pcmu };
    Codec codec = Codec::H264;
    int bFrames = 0;
    bool mpegTs = false;
    Audio audio = Audio::None;
    int gopMs = 1000;        // time between key frames
    bool keyOnPlay = true;   // a key frame at once for each PLAY
    bool rtpInfo = true;     // RTP-Info in PLAY replies
    int slices = 1;          // H.264 slices per picture
    bool sprop = true;       // the parameter sets in the SDP
    bool reorderInfo = true; // H.264 SPS with its VUI (which states the reorder depth)
    bool tsPrivate = false;  // MPEG-TS whose PMT names the video private data
    // The picture size the SDP states (a=framesize), whatever the stream's; 0 x 0: none stated.
    int sdpWidth = 0;
    int sdpHeight = 0;
    // Pictures between key frames, at least one.
    int gopFrames() const;
    // For the log: "H.264, 2 B-frames, MPEG-TS, AAC audio".
    QString shapeText() const;

    // Fault modes; a negative time or size means off.
    int closeAfterMs = -1;
    qint64 floodBytes = -1;
    bool noRead = false;
    bool rtspMute = false;
    bool notExecutable = false;
    int streamStopAfterMs = -1;
    int streamHangAfterMs = -1;
    // As cameras that serve one controller or one viewer at a time.
    bool oneController = false;
    bool oneViewer = false;

private:
    bool parseShape(const QCommandLineParser &parser, QString *error);

    bool m_help = false;
};

#endif // SIMOPTIONS_H
