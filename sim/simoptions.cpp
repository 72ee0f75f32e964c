/*
 * Reads the simulator's command line into plain values and refuses combinations that make no
 * sense. parse() declares the options, checks and stores the general ones, has parseShape() do the
 * same for the form of the stream, and last compares options across both groups. An absent option
 * with a checked value leaves its field as it was, so those defaults come from the object itself.
 * The first problem ends the work with false and a message; fields stored by then stay changed, so
 * the values count only after true. gopFrames() and shapeText() work on the finished values.
 */
#include "simoptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Writes *port only on success, so a refused text leaves the default in place. The number is
// checked while still a uint: 70000 is refused here, where a cast to quint16 would have turned it
// into 4464.
bool parsePort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

// Seconds as given ("2", "0.5") to milliseconds.
bool parseSeconds(const QString &text, int *ms)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Zero passes, and parse() treats it as a time that was given, not as an option left out. The
    // upper end is one day, 86400000 ms, which fits an int.
    if (!ok || value < 0 || value > 86400)
        return false;
    *ms = int(value * 1000 + 0.5);
    // Adding a half rounds to the nearest millisecond, as the cast alone would cut off the
    // fraction: 0.0006 s is 0.6 ms and becomes 1, not 0.
    return true;
}

// One of the names given, as its value.
template <typename T>
bool parseChoice(const QString &text, std::initializer_list<std::pair<const char *, T>> choices,
                 T *value)
{
    // The match is exact and case-sensitive, so "H264" is refused, and *value is untouched when no
    // name fits. T is deduced from the value pointer, because the nested braces of a call give the
    // compiler nothing to deduce it from.
    for (const auto &[name, v] : choices) {
        if (text == QLatin1String(name)) {
            *value = v;
            return true;
        }
    }
    return false;
}

} // namespace

// The ranges and defaults are written out by hand here and are not taken from the checks in
// parse() and parseShape(), so a changed limit has to be changed in both places.
QString SimOptions::helpText()
{
    return QStringLiteral(
        "Usage: camera-sim [options]\n"
        "\n"
        "A PTZ camera for trying the Quillmera recalibration tool without one: VISCA command\n"
        "frames over TCP on the control port, and a live picture of the camera's state\n"
        "over RTSP at rtsp://ADDRESS:RTSP-PORT/1, in one of the shapes cameras send. The\n"
        "picture is the printed calibration sheet on a wall 1 meter in front of the lens,\n"
        "framed with some wall around it at wide.\n"
        "\n"
        "Options:\n"
        "  --address A             address to listen on (default 127.0.0.1; IPv6 as ::1)\n"
        "  --control-port N        TCP port of the VISCA control channel (default 5678)\n"
        "  --rtsp-port N           RTSP port (default 554, see the note below)\n"
        "  --no-stream             serve no RTSP stream at all (the RTSP port stays closed)\n"
        "  --size WxH              picture size, even numbers (default 1280x720)\n"
        "  --fps N                 frames per second, 1..60 (default 25)\n"
        "  --log FILE              write the log lines to FILE instead of stdout\n"
        "  --calibration-time S    how long the focus calibration runs, seconds (default 3)\n"
        "  --focus-error SIGMA     the lens out of focus until a focus calibration completes:\n"
        "                          the picture blurred by a Gaussian of SIGMA pixels (0..20;\n"
        "                          default 0, sharp throughout); the sheet's finder marks\n"
        "                          stay recognisable at wide up to about 2.5 at 1280x720\n"
        "                          and 4 at 1920x1080, further when zoomed in\n"
        "  --focus-residual SIGMA  the blur a completed calibration leaves, pixels (0..20,\n"
        "                          default 0.7; with --focus-error)\n"
        "  --help                  show this text\n"
        "\n"
        "Stream shapes (the default is H.264 without B-frames, a key frame every second and\n"
        "one at once for each PLAY, no audio):\n"
        "  --codec C               video codec: h264 (default), h265 or mjpeg\n"
        "  --b-frames N            N B-frames (0..4, default 0) between reference pictures,\n"
        "                          sent in decoding order as a camera's main stream does\n"
        "                          (h264 and h265)\n"
        "  --mpegts                video and audio muxed into MPEG-TS over RTP (MP2T), one\n"
        "                          RTP stream (h264 and h265; audio aac only)\n"
        "  --audio A               an audio track: aac (MPEG4-GENERIC, 48 kHz mono), pcma or\n"
        "                          pcmu (G.711, 8 kHz); a tick every second\n"
        "  --gop S                 seconds between key frames, 0.04..60 (default 1; h264, h265)\n"
        "  --no-key-on-play        as most cameras do, no key frame forced when a viewer sends\n"
        "                          PLAY: it waits for the next one of the --gop interval; the\n"
        "                          first viewer joins at a random point of it, as if the\n"
        "                          encoder had been running all along (h264, h265)\n"
        "  --no-rtp-info           PLAY replies carry no RTP-Info header: a viewer learns the\n"
        "                          streams' timing from the RTCP sender reports only\n"
        "  --slices N              N slices per picture (1..16, default 1; h264): with the\n"
        "                          parameter sets sent before each key-frame slice, as a\n"
        "                          GStreamer-based camera server with a multi-slice encoder does\n"
        "  --no-sprop              the SDP carries no sprop-parameter-sets (nor sprop-vps/-sps/\n"
        "                          -pps): a viewer finds them in the stream only (h264, h265)\n"
        "  --sdp-size WxH          the SDP states this picture size (a=framesize, as some cameras\n"
        "                          write it) whatever the stream's own size is (h264)\n"
        "  --no-reorder-info       the sequence parameter sets carry no VUI, so they do not\n"
        "                          state how many pictures B-frames hold back (h264 with\n"
        "                          --b-frames)\n"
        "  --ts-private            with --mpegts: the PMT gives the video as private data\n"
        "                          (stream type 0x06, no descriptors), so a viewer learns its\n"
        "                          codec only from its packets; the video's packets of the\n"
        "                          first 0.5 s are left out, so a viewer meets the other\n"
        "                          streams' packets first\n"
        "  mjpeg goes with none of --b-frames, --gop, --no-key-on-play, --mpegts (every\n"
        "  picture is a key frame) and is at most 2040 pixels wide and high (RTP/JPEG).\n"
        "  None of these goes with --no-stream or --rtsp-mute. A 4K stream: --codec h265\n"
        "  --size 3840x2160 --fps 15 (encoding it takes several cores).\n"
        "\n"
        "Fault modes:\n"
        "  --close-after S         close each control connection S seconds after accepting it\n"
        "  --flood MIB             after accepting, send MIB MiB of unsolicited bytes, as fast\n"
        "                          as the peer reads them\n"
        "  --no-read               accept control connections and never read from them (not\n"
        "                          with --flood)\n"
        "  --rtsp-mute             the RTSP port accepts connections and never answers\n"
        "  --not-executable        answer every command with \"command not executable\"\n"
        "                          (90 6y 41 FF); inquiries are still answered\n"
        "  --stream-stop-after S   S seconds after the stream first starts playing, drop every\n"
        "                          RTSP client and stop listening on the RTSP port (the\n"
        "                          control channel stays up)\n"
        "  --stream-hang-after S   S seconds after the stream first starts playing, send no\n"
        "                          more RTP or RTCP, as a hung encoder: the RTSP sessions stay\n"
        "                          open and requests are still answered (can go with\n"
        "                          --stream-stop-after)\n"
        "  --one-controller        one control connection at a time: while one is open, another\n"
        "                          is accepted and closed at once\n"
        "  --one-viewer            one stream viewer at a time: while one RTSP client is\n"
        "                          connected, another's DESCRIBE and SETUP are answered\n"
        "                          453 Not Enough Bandwidth\n"
        "\n"
        "Port 554 is below 1024: listening there needs root or CAP_NET_BIND_SERVICE\n"
        "(setcap cap_net_bind_service=ep camera-sim), or a user network namespace\n"
        "(unshare -rn camera-sim ...). Otherwise pick --rtsp-port 8554. When a port cannot be\n"
        "bound, camera-sim says why and exits with status 1.\n"
        "\n"
        "Camera model: power on/off, pan-tilt at home or moved, zoom position 0x0000 (wide)\n"
        "to 0x4000 (tele) moving while a zoom runs at a rate that grows with its speed\n"
        "(speed 0: 16 s end to end, speed 7: 2 s), a focus calibration that completes after\n"
        "--calibration-time. Each controller gets its own replies: ACK 90 4y FF and\n"
        "completion 90 5y FF on socket y (1 or 2), syntax error 90 60 02 FF, buffer full\n"
        "90 60 03 FF, cancelled 90 6y 04 FF, no socket 90 6y 05 FF, not executable 90 6y 41 FF.\n"
        "Known: home 81 01 06 04 FF, reset 81 01 06 05 FF, pan-tilt drive 81 01 06 01 VV WW\n"
        "0X 0Y FF, zoom 81 01 04 07 00/02/03/2p/3p FF, focus calibration 81 0A 01 03 12 FF,\n"
        "power 81 01 04 00 02/03 FF, cancel 81 2y FF, address set 88 30 01 FF, IF clear\n"
        "88 01 00 01 FF, and the inquiries power 81 09 04 00 FF, zoom position 81 09 04 47 FF,\n"
        "pan-tilt position 81 09 06 12 FF.\n"
        "\n"
        "Output: once both servers listen, one line on stdout\n"
        "  READY control=A:PORT rtsp=rtsp://A:PORT/1       (rtsp=none with --no-stream)\n"
        "then one line per event, written at once; HEX is upper-case bytes separated by blanks,\n"
        "CONN the control connection's number from 1:\n"
        "  accept CONN PEER [note]    a controller connected\n"
        "  chunk CONN HEX             bytes as one read returned them\n"
        "  recv CONN HEX  MEANING     a complete frame and what it asks for\n"
        "  send CONN HEX  MEANING     a reply sent\n"
        "  drop CONN HEX  REASON      bytes thrown away (garbage before a header, cut frames)\n"
        "  flood CONN start|queued all|sent all N bytes   progress of --flood\n"
        "  close CONN REASON          the connection ended\n"
        "  state zoom moving tele|wide speed P from 0xPPPP\n"
        "  state zoom stopped at 0xPPPP\n"
        "  state zoom halted at tele|wide end 0xPPPP\n"
        "  state pan-tilt moving|stopped|home ...\n"
        "  state calibration running|done|cancelled\n"
        "  state power on|off\n"
        "  focus sigma=S mtf50=F      the lens's blur now (with --focus-error; at start and when\n"
        "                             a calibration completes): S pixels, F the analytic MTF50\n"
        "                             sqrt(ln 2 / 2) / (pi S) in cycles per pixel\n"
        "  rtsp ...                   stream clients and the stream's life\n"
        "camera-sim stops cleanly (status 0) on SIGINT and SIGTERM.\n");
}

int SimOptions::gopFrames() const
{
    // Rounds to the nearest whole picture: 500 ms at 25 frames per second is 12.5 pictures and
    // gives 13. 40 ms at 1 frame per second comes to 0, which is raised to 1 because a key frame
    // interval needs at least one picture.
    return std::max(1, int((qint64(gopMs) * fps + 500) / 1000));
}

// Names the codec first and then what was chosen beyond the plain stream, joined by commas. With a
// 1 second interval at 25 frames per second and no other options it reads "H.264, key frame every
// 25 pictures and on PLAY".
QString SimOptions::shapeText() const
{
    QStringList parts{codec == Codec::H264   ? QStringLiteral("H.264")
                      : codec == Codec::H265 ? QStringLiteral("H.265")
                                             : QStringLiteral("MJPEG")};
    if (bFrames)
        parts << QStringLiteral("%1 B-frames").arg(bFrames);
    // Every picture of Motion JPEG is a key frame, so an interval would say nothing there.
    if (codec != Codec::Mjpeg)
        parts << QStringLiteral("key frame every %1 pictures%2")
                     .arg(gopFrames())
                     .arg(keyOnPlay ? QStringLiteral(" and on PLAY") : QString());
    if (mpegTs)
        parts << QStringLiteral("MPEG-TS");
    if (audio != Audio::None)
        parts << QStringLiteral("%1 audio")
                     .arg(audio == Audio::Aac    ? "AAC"
                          : audio == Audio::Pcma ? "PCMA"
                                                 : "PCMU");
    if (!rtpInfo)
        parts << QStringLiteral("no RTP-Info");
    if (slices > 1)
        parts << QStringLiteral("%1 slices").arg(slices);
    if (!sprop)
        parts << QStringLiteral("no sprop-parameter-sets");
    // A width above 0 stands for "given", since parseShape() accepts sizes from 1 upwards only.
    if (sdpWidth > 0)
        parts << QStringLiteral("SDP stating %1x%2").arg(sdpWidth).arg(sdpHeight);
    if (!reorderInfo)
        parts << QStringLiteral("no VUI");
    if (tsPrivate)
        parts << QStringLiteral("video as private data");
    return parts.join(QStringLiteral(", "));
}

// Works on fields as well as on the parser, so parse() must have stored the picture size before
// calling it. Options are looked up by name, and each name has to match one declared in parse():
// QCommandLineParser reports an undeclared name as not set, apart from a warning. error is written
// without a null check.
bool SimOptions::parseShape(const QCommandLineParser &parser, QString *error)
{
    // The codec is settled first because later checks in this method depend on it. An absent
    // option skips parseChoice() and keeps the field's value.
    if (parser.isSet("codec") &&
        !parseChoice(parser.value("codec"),
                     {{"h264", Codec::H264}, {"h265", Codec::H265}, {"mjpeg", Codec::Mjpeg}},
                     &codec)) {
        *error =
            QStringLiteral("bad --codec %1: want h264, h265 or mjpeg").arg(parser.value("codec"));
        return false;
    }
    if (parser.isSet("b-frames")) {
        bool ok = false;
        // The field takes the number before the range check, so after a refusal it may hold a
        // value such as 9. The caller has to drop the object then.
        bFrames = parser.value("b-frames").toInt(&ok);
        if (!ok || bFrames < 0 || bFrames > 4) {
            *error = QStringLiteral("bad --b-frames %1: want 0..4").arg(parser.value("b-frames"));
            return false;
        }
    }
    // Has to come before the --sdp-size check, which refuses MPEG-TS.
    mpegTs = parser.isSet("mpegts");
    if (parser.isSet("audio") &&
        !parseChoice(parser.value("audio"),
                     {{"aac", Audio::Aac}, {"pcma", Audio::Pcma}, {"pcmu", Audio::Pcmu}}, &audio)) {
        *error =
            QStringLiteral("bad --audio %1: want aac, pcma or pcmu").arg(parser.value("audio"));
        return false;
    }
    if (parser.isSet("gop")) {
        // The range is checked in milliseconds after rounding. 0.04 gives 40 and passes, 0.03
        // gives 30 and is refused. parseSeconds() must stay first in the condition, as it fills
        // gopMs for the two comparisons.
        if (!parseSeconds(parser.value("gop"), &gopMs) || gopMs < 40 || gopMs > 60000) {
            *error = QStringLiteral("bad --gop %1: want 0.04..60 seconds").arg(parser.value("gop"));
            return false;
        }
    }
    // The option switches something off while the field says that it is on, hence the negation.
    // The same goes for the other fields set from a "no-" option in this method.
    keyOnPlay = !parser.isSet("no-key-on-play");
    rtpInfo = !parser.isSet("no-rtp-info");
    if (parser.isSet("slices")) {
        bool ok = false;
        slices = parser.value("slices").toInt(&ok);
        if (!ok || slices < 1 || slices > 16) {
            *error = QStringLiteral("bad --slices %1: want 1..16").arg(parser.value("slices"));
            return false;
        }
    }
    sprop = !parser.isSet("no-sprop");
    if (parser.isSet("sdp-size")) {
        // "640x360" splits into two parts. "640" or "1x2x3" does not, so both flags stay false and
        // the text is refused below; "640x" fails because its second part is no number.
        const QStringList parts = parser.value("sdp-size").split('x');
        bool okW = false, okH = false;
        if (parts.size() == 2) {
            sdpWidth = parts[0].toInt(&okW);
            sdpHeight = parts[1].toInt(&okH);
        }
        // Odd sizes and sizes beyond those of --size are accepted, as this one is only stated in
        // the SDP and no picture is drawn to it. A wrong codec or MPEG-TS gives the same message
        // as a malformed size.
        if (!okW || !okH || sdpWidth < 1 || sdpHeight < 1 || sdpWidth > 8192 || sdpHeight > 8192 ||
            codec != Codec::H264 || mpegTs) {
            *error = QStringLiteral("bad --sdp-size %1: want WxH (1..8192) with h264 over RTP")
                         .arg(parser.value("sdp-size"));
            return false;
        }
    }
    reorderInfo = !parser.isSet("no-reorder-info");
    tsPrivate = parser.isSet("ts-private");
    // Tests whether --slices was given, not its value, so even --slices 1 is refused with h265.
    // These combination checks come after the single values, when codec and bFrames are final.
    if (codec != Codec::H264 && (parser.isSet("slices") || !reorderInfo)) {
        *error = QStringLiteral("--slices and --no-reorder-info go with --codec h264 only");
        return false;
    }
    // An explicit --b-frames 0 is refused here just like a missing one.
    if (!reorderInfo && bFrames == 0) {
        *error = QStringLiteral("--no-reorder-info needs --b-frames: without them there is "
                                "nothing to reorder");
        return false;
    }
    // Motion JPEG has no parameter sets that could be left out, and with MPEG-TS the SDP describes
    // the transport stream and not the video inside it.
    if (!sprop && (codec == Codec::Mjpeg || mpegTs)) {
        *error = QStringLiteral("--no-sprop goes with h264 and h265 over RTP only");
        return false;
    }
    if (tsPrivate && !mpegTs) {
        *error = QStringLiteral("--ts-private needs --mpegts");
        return false;
    }

    if (codec == Codec::Mjpeg) {
        // Presence alone decides here too: --b-frames 0 is refused with mjpeg although it asks for
        // nothing.
        for (const char *name : {"b-frames", "gop", "no-key-on-play", "mpegts"}) {
            if (parser.isSet(name)) {
                *error = QStringLiteral("--codec mjpeg cannot go with --%1: every picture is a "
                                        "key frame, and MPEG-TS carries h264 or h265 here")
                             .arg(name);
                return false;
            }
        }
        // RTP/JPEG gives width and height in one byte each, counted in blocks of 8 pixels, and 255
        // * 8 is 2040. A 1920x1080 picture fits, 3840x2160 does not.
        if (size.width() > 2040 || size.height() > 2040) {
            *error = QStringLiteral("--codec mjpeg is at most 2040x2040 (RTP/JPEG), not %1x%2")
                         .arg(size.width())
                         .arg(size.height());
            return false;
        }
    }
    // No audio at all passes as well; only the two G.711 forms are turned away.
    if (mpegTs && (audio == Audio::Pcma || audio == Audio::Pcmu)) {
        *error = QStringLiteral("--mpegts carries --audio aac only");
        return false;
    }
    return true;
}

// False has two meanings. After --help, m_help is set and *error is left alone; otherwise *error
// says what was wrong. A caller has to ask for the help case before it prints the message.
// arguments must come without the program's name.
bool SimOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    // Makes -size the same as --size. By default Qt would read it as the four short options s, i,
    // z and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help("help");
    // The third argument names a value and thereby makes the option take one; options without it
    // are plain switches. The descriptions stay empty because helpText() holds the text for users.
    const QCommandLineOption addressOpt("address", "", "A");
    const QCommandLineOption controlOpt("control-port", "", "N");
    const QCommandLineOption rtspOpt("rtsp-port", "", "N");
    const QCommandLineOption noStreamOpt("no-stream");
    const QCommandLineOption sizeOpt("size", "", "WxH");
    const QCommandLineOption fpsOpt("fps", "", "N");
    const QCommandLineOption logOpt("log", "", "FILE");
    const QCommandLineOption calibrationOpt("calibration-time", "", "S");
    const QCommandLineOption focusErrorOpt("focus-error", "", "SIGMA");
    const QCommandLineOption focusResidualOpt("focus-residual", "", "SIGMA");
    const QCommandLineOption closeAfterOpt("close-after", "", "S");
    const QCommandLineOption floodOpt("flood", "", "MIB");
    const QCommandLineOption noReadOpt("no-read");
    const QCommandLineOption muteOpt("rtsp-mute");
    const QCommandLineOption notExecOpt("not-executable");
    const QCommandLineOption stopAfterOpt("stream-stop-after", "", "S");
    const QCommandLineOption hangAfterOpt("stream-hang-after", "", "S");
    const QCommandLineOption codecOpt("codec", "", "C");
    const QCommandLineOption bFramesOpt("b-frames", "", "N");
    const QCommandLineOption mpegTsOpt("mpegts");
    const QCommandLineOption audioOpt("audio", "", "A");
    const QCommandLineOption gopOpt("gop", "", "S");
    const QCommandLineOption noKeyOpt("no-key-on-play");
    const QCommandLineOption noRtpInfoOpt("no-rtp-info");
    const QCommandLineOption slicesOpt("slices", "", "N");
    const QCommandLineOption noSpropOpt("no-sprop");
    const QCommandLineOption sdpSizeOpt("sdp-size", "", "WxH");
    const QCommandLineOption noReorderInfoOpt("no-reorder-info");
    const QCommandLineOption tsPrivateOpt("ts-private");
    const QCommandLineOption oneControllerOpt("one-controller");
    const QCommandLineOption oneViewerOpt("one-viewer");
    // Declaring an option above is not enough: one missing from these lists makes parse() fail on
    // it as unknown.
    parser.addOptions(
        {help,       addressOpt,       controlOpt,     rtspOpt,       noStreamOpt,     sizeOpt,
         fpsOpt,     logOpt,           calibrationOpt, closeAfterOpt, floodOpt,        noReadOpt,
         muteOpt,    notExecOpt,       stopAfterOpt,   hangAfterOpt,  codecOpt,        bFramesOpt,
         mpegTsOpt,  audioOpt,         gopOpt,         noKeyOpt,      noRtpInfoOpt,    slicesOpt,
         noSpropOpt, noReorderInfoOpt, tsPrivateOpt,   focusErrorOpt, focusResidualOpt});
    parser.addOptions({oneControllerOpt, oneViewerOpt, sdpSizeOpt});
    // Qt skips the first entry as the program's name, so one is put in front. Without it the first
    // real argument would be lost. parse() is used and not process(), which would print and exit
    // by itself.
    if (!parser.parse(QStringList{"camera-sim"} + arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Comes before the value checks, so --help --fps 900 still shows the help. An option that Qt
    // does not know has already failed above.
    if (parser.isSet(help)) {
        m_help = true;
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error =
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    if (parser.isSet(addressOpt)) {
        address = parser.value(addressOpt);
        // An IPv6 address may be given in the brackets it has in a URL: "[::1]" becomes "::1". The
        // test for emptiness follows this step, so "[]" is refused too. Whether the text is an IP
        // address at all is not checked here.
        if (address.startsWith('[') && address.endsWith(']'))
            address = address.mid(1, address.size() - 2);
        if (address.isEmpty()) {
            *error = QStringLiteral("--address needs an address");
            return false;
        }
    }
    // The parser is asked first, so parsePort() runs only on a value that was given and the
    // default port survives otherwise.
    if (parser.isSet(controlOpt) && !parsePort(parser.value(controlOpt), &controlPort)) {
        *error = QStringLiteral("bad --control-port: %1").arg(parser.value(controlOpt));
        return false;
    }
    if (parser.isSet(rtspOpt) && !parsePort(parser.value(rtspOpt), &rtspPort)) {
        *error = QStringLiteral("bad --rtsp-port: %1").arg(parser.value(rtspOpt));
        return false;
    }
    stream = !parser.isSet(noStreamOpt);
    if (parser.isSet(sizeOpt)) {
        const auto m = QRegularExpression("^(\\d{2,4})x(\\d{2,4})$").match(parser.value(sizeOpt));
        // A text that does not match becomes 0x0 and falls to the lower limit below, so one
        // message serves malformed and out-of-range sizes. The pattern allows at most four digits,
        // which keeps toInt() from overflowing.
        const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
        const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (w < 64 || h < 64 || w > 3840 || h > 2160 || w % 2 || h % 2) {
            *error = QStringLiteral("bad --size %1: want WxH, even, 64x64 to 3840x2160")
                         .arg(parser.value(sizeOpt));
            return false;
        }
        // Stored only after the checks, and before parseShape() compares it with the limit for
        // mjpeg.
        size = QSize(w, h);
    }
    if (parser.isSet(fpsOpt)) {
        bool ok = false;
        // At least 1, so that gopFrames() has a real rate to multiply by.
        fps = parser.value(fpsOpt).toInt(&ok);
        if (!ok || fps < 1 || fps > 60) {
            *error = QStringLiteral("bad --fps %1: want 1..60").arg(parser.value(fpsOpt));
            return false;
        }
    }
    // value() gives an empty string when --log is absent, so an empty name means that no file was
    // asked for.
    logFile = parser.value(logOpt);
    if (parser.isSet(calibrationOpt) &&
        !parseSeconds(parser.value(calibrationOpt), &calibrationMs)) {
        *error = QStringLiteral("bad --calibration-time: %1").arg(parser.value(calibrationOpt));
        return false;
    }
    // One loop checks both blurs alike, each option paired with the address of its field. The
    // first pair names its type because the compiler cannot work out a type for the list from bare
    // braces; the second pair then takes the same type.
    for (const auto &[option, value] :
         {std::pair{&focusErrorOpt, &focusError}, {&focusResidualOpt, &focusResidual}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *value = parser.value(*option).toDouble(&ok);
        if (!ok || *value < 0 || *value > 20) {
            *error = QStringLiteral("bad --%1 %2: want a sigma of 0..20 pixels")
                         .arg(option->names().first(), parser.value(*option));
            return false;
        }
    }
    // Only presence counts: --focus-error 0 is enough to allow --focus-residual.
    if (parser.isSet(focusResidualOpt) && !parser.isSet(focusErrorOpt)) {
        *error = QStringLiteral("--focus-residual goes with --focus-error");
        return false;
    }
    if (parser.isSet(closeAfterOpt) && !parseSeconds(parser.value(closeAfterOpt), &closeAfterMs)) {
        *error = QStringLiteral("bad --close-after: %1").arg(parser.value(closeAfterOpt));
        return false;
    }
    if (parser.isSet(floodOpt)) {
        bool ok = false;
        const double mib = parser.value(floodOpt).toDouble(&ok);
        // Fractions are allowed: 0.5 gives 524288 bytes. The upper limit of 1024 * 1024 MiB is
        // 2^40 bytes, which is far beyond an int and the reason for qint64.
        if (!ok || mib < 0 || mib > 1024 * 1024) {
            *error = QStringLiteral("bad --flood: %1").arg(parser.value(floodOpt));
            return false;
        }
        floodBytes = qint64(mib * 1024 * 1024);
    }
    // Switches are written on every call, present or not, while absent numbers and names keep what
    // the object held. A second parse() on the same object would therefore mix old values with new
    // ones, and m_help would stay set.
    noRead = parser.isSet(noReadOpt);
    rtspMute = parser.isSet(muteOpt);
    notExecutable = parser.isSet(notExecOpt);
    oneController = parser.isSet(oneControllerOpt);
    oneViewer = parser.isSet(oneViewerOpt);
    if (parser.isSet(stopAfterOpt) &&
        !parseSeconds(parser.value(stopAfterOpt), &streamStopAfterMs)) {
        *error = QStringLiteral("bad --stream-stop-after: %1").arg(parser.value(stopAfterOpt));
        return false;
    }
    if (parser.isSet(hangAfterOpt) &&
        !parseSeconds(parser.value(hangAfterOpt), &streamHangAfterMs)) {
        *error = QStringLiteral("bad --stream-hang-after: %1").arg(parser.value(hangAfterOpt));
        return false;
    }
    // parseShape() has already filled *error when it fails. It runs after the size is known and
    // before the checks below, so a bad shape value is reported ahead of a clash with --no-stream.
    if (!parseShape(parser, error))
        return false;
    // A negative floodBytes means that no flood was asked for. --flood 0 stores 0 and so still
    // counts as given, and is refused together with --no-read.
    if (noRead && floodBytes >= 0) {
        *error = QStringLiteral("--flood cannot go with --no-read");
        return false;
    }
    // The two times follow the same rule: 0 is a time that was given, and only a negative value
    // means off.
    if (!stream && (rtspMute || streamStopAfterMs >= 0 || streamHangAfterMs >= 0)) {
        *error = QStringLiteral("--no-stream cannot go with --rtsp-mute, --stream-stop-after or "
                                "--stream-hang-after");
        return false;
    }
    // These are the names that parseShape() reads. A new shape option has to be added here as
    // well, besides its declaration, addOptions() and the help text, or it would be accepted
    // without effect when no stream is served.
    const QStringList shapes = {"codec",    "b-frames",        "mpegts",      "audio",
                                "gop",      "no-key-on-play",  "no-rtp-info", "slices",
                                "no-sprop", "no-reorder-info", "ts-private",  "sdp-size"};
    for (const QString &name : shapes) {
        // Naming the default is refused too, as in --codec h264 with --no-stream. The message can
        // pick its second option from stream alone, because --no-stream together with --rtsp-mute
        // was turned away above.
        if (parser.isSet(name) && (!stream || rtspMute)) {
            *error = QStringLiteral("--%1 cannot go with %2: no stream is served")
                         .arg(name, stream ? "--rtsp-mute" : "--no-stream");
            return false;
        }
    }
    if (rtspMute && streamHangAfterMs >= 0) {
        *error = QStringLiteral("--rtsp-mute cannot go with --stream-hang-after: a mute port "
                                "sends no stream to hang");
        return false;
    }
    return true;
}
