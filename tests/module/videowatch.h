#ifndef VIDEOWATCH_H
#define VIDEOWATCH_H

#include <QImage>
#include <QStringList>
#include <memory>

class QFrame;
class QWidget;
class VlcPlayer;

// What the input's tests look at while a stream plays: a window for libvlc to draw into, and
// whether the picture there keeps changing without late pictures in libvlc's log.
namespace VideoWatch {

// A black 640 x 360 native window at the screen's corner, shown.
std::unique_ptr<QFrame> videoFrame();

// True for libvlc's messages about a picture or a block that came too late to be shown.
bool isLate(const QString &logText);

// Pixels whose grey level differs by more than a compression artefact's between two grabs: a
// frozen picture has none, a live one hundreds (camera-sim's clock and picture number alone
// change several hundred at the window's size).
int changedPixels(const QImage &a, const QImage &b);
// The least a picture that moves changes between two grabs half a second apart.
const int MovingPixels = 50;

struct Result
{
    int pictures = 0; // decoded in the watch
    int steps = 0;
    int frozenSteps = 0;   // steps in which fewer than MovingPixels changed
    int leastChanged = -1; // the fewest pixels changed in a step
    QStringList late;      // late-picture messages logged during the watch
};

// Watches the window for durationMs, in steps of stepMs, processing events.
Result watch(QWidget *window, const VlcPlayer &player, int durationMs, int stepMs = 500);

// A picture 20 ms late on a busy machine is the machine; more than this share of them late is
// the input.
const double LateShareAllowed = 0.03;
bool tooManyLate(const Result &result);
// "3 of 200 pictures late (1.5 %), 0 of 16 steps without change (the fewest pixels changed: 412)"
QString figures(const Result &result);

} // namespace VideoWatch

#endif // VIDEOWATCH_H
