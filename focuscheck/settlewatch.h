#ifndef SETTLEWATCH_H
#define SETTLEWATCH_H

#include "sharpnesswindow.h"

#include <QVector>

// Whether the figure has settled after a calibration: its one-second medians, one a second
// from a second after the start on (so none holds a picture from before), stay within their
// uncertainty of each other for StableSeconds; given up after MaxSeconds.
class SettleWatch
{
public:
    enum class State { Idle, Waiting, Settled, TimedOut };

    static constexpr double StableSeconds = 3.0;
    static constexpr double MaxSeconds = 20.0;

    // From this moment on (seconds on the figures' clock).
    void start(double time);
    void stop();
    // A one-second figure at this time; the state after it.
    State add(double time, const focus::Figure &figure);
    // The state at this time, also when no figure comes.
    State state(double time) const;
    bool isActive() const { return m_state == State::Waiting; }
    // The seconds since the start, at this time.
    double elapsed(double time) const { return time - m_start; }
    double startTime() const { return m_start; }
    // The last figure taken in (invalid when none).
    focus::Figure last() const { return m_last; }

private:
    struct Sample
    {
        double time;
        double mtf50;
        double uncertainty;
    };
    bool stable() const;

    State m_state = State::Idle;
    double m_start = 0;
    QVector<Sample> m_samples;
    focus::Figure m_last;
};

#endif // SETTLEWATCH_H
