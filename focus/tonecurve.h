#pragma once

#include <array>
#include <string>

namespace focus {

// A camera's opto-electronic conversion, from grey level to linear light: how a picture is
// linearised before its edges are measured.
//
// Two shapes, each with its exponent free: a power law, V = L^(1 / gamma), and the video curve,
// V = 1.099 L^(1 / gamma) - 0.099 (BT.709 has gamma 1 / 0.45), each either over the full range
// of grey levels or over video range (16 for black, 235 for white, as an H.264 camera's stream
// decodes). Only the shape between an edge's dark and light sides matters to the measurement:
// light's scale cancels out.
class ToneCurve
{
public:
    enum class Shape { Power, Video };

    ToneCurve() = default; // linear
    ToneCurve(Shape shape, double gamma, bool videoRange);

    Shape shape() const { return m_shape; }
    double gamma() const { return m_gamma; }
    bool videoRange() const { return m_videoRange; }
    bool isLinear() const { return m_shape == Shape::Power && m_gamma == 1; }

    // Linear light, 0 to 1, of a grey level (0 to 255; beyond black 0).
    double toLinear(double grey) const;
    // Grey level to linear light on the same 0..255 scale: SlantedEdge::Options::toLinear.
    std::array<float, 256> table() const;
    // "linear", "gamma 2.2", "BT.709", "video curve, gamma 2.6", with ", video range" where so.
    std::string name() const;

private:
    Shape m_shape = Shape::Power;
    double m_gamma = 1;
    bool m_videoRange = false;
};

} // namespace focus
