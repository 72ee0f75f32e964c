#pragma once

#include <X11/Xlib.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The benchmark's view of the X server: finds and places top-level windows, reads what is on the
// screen, and presses keys and buttons through XTest as an operator's hand would.
class XScreen
{
public:
    struct Rect
    {
        int x = 0, y = 0, w = 0, h = 0;
    };

    XScreen() = default;
    ~XScreen();
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    bool open(std::string *error);
    Rect screen() const;

    // Starts noting when top-level windows are mapped; mappedAt() then tells when each was.
    void watchMaps();
    // Reads pending events for up to waitMs.
    void pumpEvents(double waitMs);
    // The time (ms) the mapped top-level window of this exact name was mapped, or -1. Under a
    // reparenting window manager the root sees its frame mapped, with the window inside.
    double mappedAt(const std::string &name);

    // A mapped top-level window of this exact name, or 0; inside a window manager's frame too.
    Window find(const std::string &name) const;
    bool geometry(Window window, Rect *rect) const;
    void move(Window window, int x, int y);
    // Keyboard input to this window, as a window manager gives it on a click (a program under
    // Wine without one does not take it itself).
    void focus(Window window);
    std::string name(Window window) const;

    // Pixels of a rectangle of the screen as 0xRRGGBB, row by row.
    bool grab(const Rect &rect, std::vector<uint32_t> *pixels);

    void pointerTo(int x, int y);
    // Returns the moment the press or release was handed to the server.
    double button(bool down);
    void click(int x, int y);
    void type(const std::string &text);
    void sync();

private:
    // The window of this exact name at or below `window` (a frame holds its client), or 0.
    Window named(Window window, const std::string &name, int depth) const;

    Display *m_display = nullptr;
    Window m_root = 0;
    std::map<Window, double> m_mapped;
};
