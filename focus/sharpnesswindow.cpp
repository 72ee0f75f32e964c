#include "sharpnesswindow.h"

#include <algorithm>
#include <cmath>

namespace focus {

namespace {

struct Summary
{
    double median = 0, spread = 0, uncertainty = 0;
};

// Quantile of sorted values, linear between neighbours.
double quantile(const std::vector<double> &sorted, double q)
{
    const double at = q * double(sorted.size() - 1);
    const std::size_t i = std::size_t(at);
    if (i + 1 >= sorted.size())
        return sorted.back();
    return sorted[i] + (at - double(i)) * (sorted[i + 1] - sorted[i]);
}

Summary summarise(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = quantile(values, 0.5);
    const double iqr = quantile(values, 0.75) - quantile(values, 0.25);
    s.spread = iqr / 2;
    // IQR / 1.349 is a normal distribution's sigma; a median of n such readings scatters by
    // sqrt(pi / 2) = 1.2533 times the mean's sigma / sqrt(n).
    s.uncertainty = 1.2533 * (iqr / 1.349) / std::sqrt(double(values.size()));
    return s;
}

} // namespace

SharpnessWindow::SharpnessWindow(double seconds)
    : m_seconds(seconds)
{
}

void SharpnessWindow::add(double timeSeconds, const std::vector<EdgeReading> &readings,
                          const std::vector<double> &pixelsPerMm)
{
    // A time that is no time would never expire.
    if (!std::isfinite(timeSeconds))
        return;
    // A clock that went back (a new stream) must not keep stale readings forever.
    if (!m_pictureTimes.empty() && timeSeconds < m_pictureTimes.back())
        clear();
    m_pictureTimes.push_back(timeSeconds);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const EdgeReading &r = readings[i];
        if (!r.valid || !std::isfinite(r.mtf50) || !std::isfinite(r.mtf50p))
            continue;
        const double scale = i < pixelsPerMm.size() ? pixelsPerMm[i] : 0;
        const bool scaled = std::isfinite(scale) && scale > 0;
        m_entries.push_back({timeSeconds, r.mtf50, r.mtf50p, scaled ? r.mtf50 * scale : 0});
    }
    expire(timeSeconds);
}

void SharpnessWindow::expire(double now)
{
    // The latest picture always stays, however short the window.
    const double oldest = now - m_seconds;
    const auto old = [&](double t) { return t <= oldest && t < now; };
    while (!m_entries.empty() && old(m_entries.front().time))
        m_entries.pop_front();
    while (!m_pictureTimes.empty() && old(m_pictureTimes.front()))
        m_pictureTimes.pop_front();
}

Figure SharpnessWindow::figure() const
{
    Figure f;
    f.pictures = int(m_pictureTimes.size());
    f.edges = int(m_entries.size());
    if (m_entries.empty())
        return f;
    std::vector<double> mtf50, mtf50p, lpPerMm;
    for (const Entry &e : m_entries) {
        mtf50.push_back(e.mtf50);
        mtf50p.push_back(e.mtf50p);
        if (e.lpPerMm > 0)
            lpPerMm.push_back(e.lpPerMm);
    }
    const Summary a = summarise(mtf50), b = summarise(mtf50p), c = summarise(lpPerMm);
    f.valid = true;
    f.mtf50 = a.median;
    f.mtf50Spread = a.spread;
    f.mtf50Uncertainty = a.uncertainty;
    f.mtf50p = b.median;
    f.mtf50pSpread = b.spread;
    f.mtf50pUncertainty = b.uncertainty;
    f.lpPerMm = c.median;
    f.lpPerMmSpread = c.spread;
    f.lpPerMmUncertainty = c.uncertainty;
    return f;
}

void SharpnessWindow::clear()
{
    m_entries.clear();
    m_pictureTimes.clear();
}

} // namespace focus
