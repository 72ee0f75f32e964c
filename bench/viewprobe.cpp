#include "viewprobe.h"

#include <algorithm>

namespace {

constexpr int BandThickness = 4;
// Both edges of the frame cross each band, so a band of BandThickness lines shows at least
// this many of its pixels even where the picture is scaled down to a third.
constexpr int FramePixelsMin = 4 * BandThickness;

int channel(uint32_t p, int shift)
{
    return int((p >> shift) & 0xff);
}

} // namespace

ViewProbe::ViewProbe(std::string label, XScreen::Rect window)
    : m_label(std::move(label))
    , m_window(window)
{
}

bool ViewProbe::read(XScreen &screen)
{
    const XScreen::Rect across{m_window.x, m_window.y + m_window.h / 2 - BandThickness / 2,
                               m_window.w, BandThickness};
    const XScreen::Rect down{m_window.x + m_window.w / 2 - BandThickness / 2, m_window.y,
                             BandThickness, m_window.h};
    if (!screen.grab(across, &m_across) || !screen.grab(down, &m_down))
        return false;
    m_lit = m_white = m_yellow = 0;
    m_total = int(m_across.size() + m_down.size());
    for (const std::vector<uint32_t> *band : {&m_across, &m_down})
        for (const uint32_t p : *band) {
            const int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
            const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
            m_lit += hi > 40;
            m_white += lo > 200;
            // The frame is (255, 200, 0): orange-yellow. The chart's yellow bar is (255, 255, 0)
            // and its greys have no hue, so neither counts.
            m_yellow += r >= 180 && g >= 120 && g <= 235 && b <= 100 && r - g >= 25;
        }
    return true;
}

bool ViewProbe::showsPicture() const
{
    return m_total > 0 && m_lit * 2 > m_total && m_white >= BandThickness;
}

bool ViewProbe::showsZoomFrame() const
{
    return m_yellow >= FramePixelsMin;
}
