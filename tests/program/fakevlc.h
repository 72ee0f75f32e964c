#ifndef FAKEVLC_H
#define FAKEVLC_H

#include <QStringList>

// A stand-in for libvlc, linked instead of the real one where a test must make the engine fail
// in ways a real libvlc will not. It records every call the program makes and counts the
// objects still allocated. Its stop behaves as the real one's window teardown does on Windows:
// it needs the GUI thread to handle a message meanwhile, and is recorded as "stop on the GUI
// thread" (where it would deadlock) or "stop found the GUI thread deaf" when it cannot be done.
class FakeVlc
{
public:
    enum Failure { NoFailure, FailNew, FailMedia, FailPlayer, FailPlay };

    // Forgets the recorded calls and sets what the next calls do.
    static void reset(Failure failure = NoFailure);
    // Calls in order, e.g. "new", "media_new_location rtsp://127.0.0.1/1", "set_drawable",
    // "attach EndReached", "play", "detach EndReached", "stop", "player_release", "release".
    static QStringList calls();
    static int liveMedia();
    static int livePlayers();
    static int liveInstances();

    // Report the player's input as ended or failed, as libvlc does from a thread of its own,
    // to whatever the program has attached. False when nothing listens for that event.
    static bool fireEndReached();
    static bool fireError();
    // An elementary stream of libvlc's track type added or removed.
    static bool fireTrack(bool added, int type, int id);

    // From now on, a player's stop does not return until endHungStops(), as a video output
    // stuck in its teardown would.
    static void hangStops();
    // Lets every hung stop return, and the next ones at once.
    static void endHungStops();

    // The video track libvlc_media_tracks_get reports, as the input states it (no aspect
    // ratio) or as the decoder reports it once it has decoded (`decoded`: with one).
    static void setVideoTrack(unsigned width, unsigned height, bool decoded);
    // What the callbacks output of the last player set up is handed, as libvlc's video output
    // does: the format callback first (offered the decoder's buffer size; false when it
    // refuses), then one picture whose luma is `luma` everywhere. Any thread.
    static bool showPicture(unsigned offeredWidth, unsigned offeredHeight, unsigned char luma);
    // The picture size the format callback chose, 0 x 0 before.
    static unsigned pictureWidth();
    static unsigned pictureHeight();
};

#endif // FAKEVLC_H
