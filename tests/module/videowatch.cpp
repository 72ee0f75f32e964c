#include "videowatch.h"

#include "pixels.h"
#include "vlcplayer.h"

#include <QFrame>
#include <QtTest>

namespace VideoWatch {

std::unique_ptr<QFrame> videoFrame()
{
    auto frame = std::make_unique<QFrame>();
    frame->setAttribute(Qt::WA_NativeWindow);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::black);
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);
    frame->resize(640, 360);
    frame->move(0, 0);
    frame->show();
    return frame;
}

bool isLate(const QString &logText)
{
    return logText.contains("picture is too late") || logText.contains("late frames, dropping") ||
           logText.contains("playback way too late");
}

Result watch(QWidget *window, const VlcPlayer &player, int durationMs, int stepMs)
{
    Result result;
    const int from = player.log().size();
    QImage previous = Pixels::grab(window);
    for (int waited = 0; waited < durationMs; waited += stepMs) {
        QTest::qWait(stepMs);
        const QImage now = Pixels::grab(window);
        ++result.steps;
        if (Pixels::difference(previous, now) < 0.05)
            ++result.frozenSteps;
        previous = now;
    }
    const QList<VlcPlayer::LogLine> log = player.log();
    for (int i = from; i < log.size(); ++i)
        if (isLate(log[i].text))
            result.late << QStringLiteral("[%1] %2").arg(log[i].module, log[i].text);
    return result;
}

} // namespace VideoWatch
