#ifndef VIDEOWATCH_H
#define VIDEOWATCH_H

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

struct Result
{
    int steps = 0;
    int frozenSteps = 0; // steps in which the picture did not change
    QStringList late;    // late-picture messages logged during the watch
};

// Watches the window for durationMs, in steps of stepMs, processing events.
Result watch(QWidget *window, const VlcPlayer &player, int durationMs, int stepMs = 500);

} // namespace VideoWatch

#endif // VIDEOWATCH_H
