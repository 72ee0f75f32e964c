#include "settlewatch.h"

#include "focuscomparison.h"

#include <algorithm>

namespace {

// A sample a second; a picture late by a few milliseconds still counts for its second.
const double SampleInterval = 0.95;

} // namespace

void SettleWatch::start(double time)
{
    m_state = State::Waiting;
    m_start = time;
    m_samples.clear();
    m_last = focus::Figure();
}

void SettleWatch::stop()
{
    m_state = State::Idle;
    m_samples.clear();
}

SettleWatch::State SettleWatch::state(double time) const
{
    if (m_state == State::Waiting && time - m_start >= MaxSeconds)
        return State::TimedOut;
    return m_state;
}

SettleWatch::State SettleWatch::add(double time, const focus::Figure &figure)
{
    if (m_state != State::Waiting)
        return m_state;
    if (state(time) == State::TimedOut) {
        m_state = State::TimedOut;
        return m_state;
    }
    // The first second's median still holds pictures from before the start.
    if (time < m_start + 1.0)
        return m_state;
    if (!figure.valid) {
        // No figure breaks the run: the medians around it are not one stable figure.
        m_samples.clear();
        return m_state;
    }
    m_last = figure;
    if (!m_samples.isEmpty() && time - m_samples.last().time < SampleInterval)
        return m_state;
    m_samples.append({time, figure.mtf50, figure.mtf50Uncertainty});
    // The newest samples that agree with each other.
    while (m_samples.size() > 1 && !stable())
        m_samples.removeFirst();
    if (m_samples.last().time - m_samples.first().time >= StableSeconds - 0.05)
        m_state = State::Settled;
    return m_state;
}

bool SettleWatch::stable() const
{
    const auto [low, high] =
        std::minmax_element(m_samples.begin(), m_samples.end(),
                            [](const Sample &a, const Sample &b) { return a.mtf50 < b.mtf50; });
    // Within their combined uncertainty, which takes none as surer than the comparison does.
    const FocusComparison spread(low->mtf50, low->uncertainty, high->mtf50, high->uncertainty);
    return spread.isValid() && spread.change() <= spread.uncertainty();
}
