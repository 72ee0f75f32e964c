/*
 * Turns grey levels into linear light by undoing a camera's curve. toLinear() does the work for
 * one level, table() runs it over all 256, and name() describes the same shape, exponent and range
 * in words.
 */
#include "tonecurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace focus {

namespace {

constexpr double VideoBlack = 16, VideoWhite = 235;
constexpr double Bt709Gamma = 1 / 0.45;

} // namespace

ToneCurve::ToneCurve(Shape shape, double gamma, bool videoRange)
    : m_shape(shape)
    , m_gamma(gamma)
    , m_videoRange(videoRange)
{
}

double ToneCurve::toLinear(double grey) const
{
    const double black = m_videoRange ? VideoBlack : 0, white = m_videoRange ? VideoWhite : 255;
    // Only the dark end is limited: in video range grey 255 gives v = 239 / 219, about 1.09, so
    // results can pass 1.
    const double v = std::max(0.0, (grey - black) / (white - black));
    if (m_shape == Shape::Power)
        return std::pow(v, m_gamma);
    // The toe goes with this one exponent; 4.5 * 0.018 = 0.081 is where it hands over to the
    // curve.
    if (v < 0.081 && std::abs(m_gamma - Bt709Gamma) < 1e-9)
        return v / 4.5; // BT.709's own toe, straight below 0.018
    return std::pow((v + 0.099) / 1.099, m_gamma);
}

std::array<float, 256> ToneCurve::table() const
{
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[std::size_t(v)] = float(255 * toLinear(v));
    return t;
}

std::string ToneCurve::name() const
{
    char text[64];
    if (isLinear())
        std::snprintf(text, sizeof text, "linear");
    else if (m_shape == Shape::Video && std::abs(m_gamma - Bt709Gamma) < 0.15)
        std::snprintf(text, sizeof text, "BT.709");
    else if (m_shape == Shape::Video)
        std::snprintf(text, sizeof text, "video curve, gamma %.1f", m_gamma);
    else
        std::snprintf(text, sizeof text, "gamma %.1f", m_gamma);
    std::string s = text;
    if (m_videoRange && !isLinear())
        s += ", video range";
    return s;
}

} // namespace focus
