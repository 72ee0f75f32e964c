#ifndef BITSTREAMEDIT_H
#define BITSTREAMEDIT_H

#include <QByteArray>
#include <vector>

// Edits of what the encoders and muxers make, for stream shapes that real cameras and servers
// send and GStreamer's elements do not: parameter sets that leave out what a viewer would like
// to know, and a transport stream that does not name its video codec.
class BitstreamEdit
{
public:
    // An H.264 Annex B buffer whose sequence parameter sets carry no VUI (so no reorder depth),
    // the rest unchanged. A parameter set it cannot parse stays as it was.
    static QByteArray withoutVui(const QByteArray &annexB);
    // Turns the H.264 and H.265 entries of a PMT in this 188-byte transport packet into private
    // data (stream type 0x06) without descriptors, and makes the section's CRC match; their
    // PIDs go to videoPids. False when the packet holds no PMT section that fits in it.
    static bool relabelPmt(unsigned char *packet, std::vector<int> *videoPids);
    // The SDP without sprop-parameter-sets, sprop-vps, sprop-sps and sprop-pps.
    static QByteArray withoutSprop(const QByteArray &sdp);
    // The SDP with an a=framesize line stating width x height after each H.264 rtpmap.
    static QByteArray withFramesize(const QByteArray &sdp, int width, int height);
};

#endif // BITSTREAMEDIT_H
