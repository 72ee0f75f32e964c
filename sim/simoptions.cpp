#include "simoptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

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
    if (!ok || value < 0 || value > 86400)
        return false;
    *ms = int(value * 1000 + 0.5);
    return true;
}

} // namespace

QString SimOptions::helpText()
{
    return QStringLiteral(
        "Usage: camera-sim [options]\n"
        "\n"
        "A PTZ camera for trying the Quillmera recalibration tool without one: VISCA command\n"
        "frames over TCP on the control port, and a live H.264 picture of the camera's state\n"
        "over RTSP at rtsp://ADDRESS:RTSP-PORT/1.\n"
        "\n"
        "Options:\n"
        "  --address A             address to listen on (default 127.0.0.1; IPv6 as ::1)\n"
        "  --control-port N        TCP port of the VISCA control channel (default 5678)\n"
        "  --rtsp-port N           RTSP port (default 554, see the note below)\n"
        "  --no-stream             serve no RTSP stream at all (the RTSP port stays closed)\n"
        "  --size WxH              picture size, even numbers (default 1280x720)\n"
        "  --fps N                 frames per second, 1..60 (default 25); one key frame a second\n"
        "  --log FILE              write the log lines to FILE instead of stdout\n"
        "  --calibration-time S    how long the focus calibration runs, seconds (default 3)\n"
        "  --help                  show this text\n"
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
        "  rtsp ...                   stream clients and the stream's life\n"
        "camera-sim stops cleanly (status 0) on SIGINT and SIGTERM.\n");
}

bool SimOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help("help");
    const QCommandLineOption addressOpt("address", "", "A");
    const QCommandLineOption controlOpt("control-port", "", "N");
    const QCommandLineOption rtspOpt("rtsp-port", "", "N");
    const QCommandLineOption noStreamOpt("no-stream");
    const QCommandLineOption sizeOpt("size", "", "WxH");
    const QCommandLineOption fpsOpt("fps", "", "N");
    const QCommandLineOption logOpt("log", "", "FILE");
    const QCommandLineOption calibrationOpt("calibration-time", "", "S");
    const QCommandLineOption closeAfterOpt("close-after", "", "S");
    const QCommandLineOption floodOpt("flood", "", "MIB");
    const QCommandLineOption noReadOpt("no-read");
    const QCommandLineOption muteOpt("rtsp-mute");
    const QCommandLineOption notExecOpt("not-executable");
    const QCommandLineOption stopAfterOpt("stream-stop-after", "", "S");
    const QCommandLineOption hangAfterOpt("stream-hang-after", "", "S");
    parser.addOptions({help, addressOpt, controlOpt, rtspOpt, noStreamOpt, sizeOpt, fpsOpt, logOpt,
                       calibrationOpt, closeAfterOpt, floodOpt, noReadOpt, muteOpt, notExecOpt,
                       stopAfterOpt, hangAfterOpt});
    if (!parser.parse(QStringList{"camera-sim"} + arguments)) {
        *error = parser.errorText();
        return false;
    }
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
        if (address.startsWith('[') && address.endsWith(']'))
            address = address.mid(1, address.size() - 2);
        if (address.isEmpty()) {
            *error = QStringLiteral("--address needs an address");
            return false;
        }
    }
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
        const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
        const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (w < 64 || h < 64 || w > 3840 || h > 2160 || w % 2 || h % 2) {
            *error = QStringLiteral("bad --size %1: want WxH, even, 64x64 to 3840x2160")
                         .arg(parser.value(sizeOpt));
            return false;
        }
        size = QSize(w, h);
    }
    if (parser.isSet(fpsOpt)) {
        bool ok = false;
        fps = parser.value(fpsOpt).toInt(&ok);
        if (!ok || fps < 1 || fps > 60) {
            *error = QStringLiteral("bad --fps %1: want 1..60").arg(parser.value(fpsOpt));
            return false;
        }
    }
    logFile = parser.value(logOpt);
    if (parser.isSet(calibrationOpt) &&
        !parseSeconds(parser.value(calibrationOpt), &calibrationMs)) {
        *error = QStringLiteral("bad --calibration-time: %1").arg(parser.value(calibrationOpt));
        return false;
    }
    if (parser.isSet(closeAfterOpt) && !parseSeconds(parser.value(closeAfterOpt), &closeAfterMs)) {
        *error = QStringLiteral("bad --close-after: %1").arg(parser.value(closeAfterOpt));
        return false;
    }
    if (parser.isSet(floodOpt)) {
        bool ok = false;
        const double mib = parser.value(floodOpt).toDouble(&ok);
        if (!ok || mib < 0 || mib > 1024 * 1024) {
            *error = QStringLiteral("bad --flood: %1").arg(parser.value(floodOpt));
            return false;
        }
        floodBytes = qint64(mib * 1024 * 1024);
    }
    noRead = parser.isSet(noReadOpt);
    rtspMute = parser.isSet(muteOpt);
    notExecutable = parser.isSet(notExecOpt);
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
    if (noRead && floodBytes >= 0) {
        *error = QStringLiteral("--flood cannot go with --no-read");
        return false;
    }
    if (!stream && (rtspMute || streamStopAfterMs >= 0 || streamHangAfterMs >= 0)) {
        *error = QStringLiteral("--no-stream cannot go with --rtsp-mute, --stream-stop-after or "
                                "--stream-hang-after");
        return false;
    }
    if (rtspMute && streamHangAfterMs >= 0) {
        *error = QStringLiteral("--rtsp-mute cannot go with --stream-hang-after: a mute port "
                                "sends no stream to hang");
        return false;
    }
    return true;
}
