#pragma once

#include "xscreen.h"

#include <cstdint>
#include <string>
#include <vector>

// Watches one viewer's picture on the screen through two thin bands across the middle of its
// window, one across and one down: cheap enough to read every millisecond, and wherever the
// player puts the picture inside its window (letterboxed or not), both bands cross its edges.
class ViewProbe
{
public:
    ViewProbe(std::string label, XScreen::Rect window);

    const std::string &label() const { return m_label; }
    const XScreen::Rect &window() const { return m_window; }
    void setWindow(const XScreen::Rect &window) { m_window = window; }

    bool read(XScreen &screen);
    // A camera picture is up: most of the band is lit and the chart's white shows.
    bool showsPicture() const;
    // The camera-sim's frame round a running zoom is in the picture.
    bool showsZoomFrame() const;
    int framePixels() const { return m_yellow; }

private:
    std::string m_label;
    XScreen::Rect m_window;
    std::vector<uint32_t> m_across, m_down;
    int m_lit = 0, m_white = 0, m_yellow = 0, m_total = 0;
};
