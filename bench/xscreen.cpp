/*
 * Finds windows, reads pixels and injects input over a single X connection, which open() makes and
 * the destructor closes; the calls that talk to the server need open() to have succeeded. Map
 * times come in three steps: watchMaps() subscribes, pumpEvents() records events in m_mapped, and
 * mappedAt() searches that record by title. find() asks the server for the current window tree
 * instead. Both match titles through named(), which looks inside window manager frames.
 */
#include "xscreen.h"

#include "clock.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace {

// Windows come and go while the helper looks at them (a program under Wine makes and drops
// helper windows at start): a window gone between a query and the next is no error.
int ignoreVanishedWindows(Display *, XErrorEvent *event)
{
    // Returning lets the failed Xlib call report its zero status, which the callers below test.
    // Any other error ends the process.
    if (event->error_code == BadWindow || event->error_code == BadDrawable ||
        event->error_code == BadMatch)
        return 0;
    char text[256];
    XGetErrorText(event->display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "quillmera-bench: X error: %s\n", text);
    std::exit(1);
}

} // namespace

XScreen::~XScreen()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XScreen::open(std::string *error)
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        *error = "cannot open the X display (DISPLAY not set?)";
        return false;
    }
    int event, err, major, minor;
    if (!XTestQueryExtension(m_display, &event, &err, &major, &minor)) {
        *error = "the X server has no XTest extension";
        return false;
    }
    m_root = DefaultRootWindow(m_display);
    // Xlib keeps one error handler for the whole process, not one per display.
    XSetErrorHandler(ignoreVanishedWindows);
    return true;
}

XScreen::Rect XScreen::screen() const
{
    const int s = DefaultScreen(m_display);
    return {0, 0, DisplayWidth(m_display, s), DisplayHeight(m_display, s)};
}

void XScreen::watchMaps()
{
    // Windows mapped before this call are not recorded. The sync puts the subscription in force
    // before the caller starts a program.
    m_mapped.clear();
    XSelectInput(m_display, m_root, SubstructureNotifyMask);
    XSync(m_display, False);
}

void XScreen::pumpEvents(double waitMs)
{
    pollfd pfd{ConnectionNumber(m_display), POLLIN, 0};
    // Xlib may already hold events it has read off the connection, which poll() would not see, so
    // its queue is checked first. The wait ends early once data arrives, and a fraction is cut
    // off: 0.9 ms does not wait.
    if (!XPending(m_display))
        poll(&pfd, 1, int(waitMs));
    while (XPending(m_display)) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        // This is when the event is read here, not when the server mapped the window, so rare
        // pumping gives late times.
        const double at = nowMs();
        if (ev.type == MapNotify && ev.xmap.event == m_root)
            m_mapped[ev.xmap.window] = at;
        else if (ev.type == UnmapNotify && ev.xunmap.event == m_root)
            m_mapped.erase(ev.xunmap.window);
        else if (ev.type == DestroyNotify)
            m_mapped.erase(ev.xdestroywindow.window);
    }
}

double XScreen::mappedAt(const std::string &wanted)
{
    // Titles are read now, so a window named after it was mapped still matches. With several
    // matches the lowest window id wins, not the earliest map.
    for (const auto &[window, at] : m_mapped)
        if (named(window, wanted, 2))
            return at;
    return -1;
}

// Depth-first search; a depth of 2 covers the window, its children and its grandchildren.
Window XScreen::named(Window window, const std::string &wanted, int depth) const
{
    if (name(window) == wanted)
        return window;
    if (depth == 0)
        return 0;
    Window rootOut, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(m_display, window, &rootOut, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = named(children[i], wanted, depth - 1);
    if (children)
        XFree(children);
    return found;
}

std::string XScreen::name(Window window) const
{
    // Qt and SDL set the UTF-8 _NET_WM_NAME; WM_NAME is the fallback.
    static const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string result;
    // The length counts 32-bit units, so at most 4096 bytes of a title are read.
    if (XGetWindowProperty(m_display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == utf8) {
        result.assign(reinterpret_cast<char *>(data), count);
    } else {
        char *plain = nullptr;
        if (XFetchName(m_display, window, &plain) && plain) {
            result = plain;
            XFree(plain);
        }
    }
    if (data)
        XFree(data);
    return result;
}

Window XScreen::find(const std::string &wanted) const
{
    Window rootOut, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(m_display, m_root, &rootOut, &parent, &children, &count))
        return 0;
    // XQueryTree lists children from bottom to top, so counting down returns the topmost match.
    for (unsigned int i = count; i-- > 0 && !found;) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(m_display, children[i], &attrs) && attrs.map_state == IsViewable)
            found = named(children[i], wanted, 2);
    }
    if (children)
        XFree(children);
    return found;
}

bool XScreen::geometry(Window window, Rect *rect) const
{
    XWindowAttributes attrs;
    Window child;
    // Attributes give a position relative to the parent, which may be a frame; translating the
    // window's origin gives screen coordinates.
    if (!XGetWindowAttributes(m_display, window, &attrs) ||
        !XTranslateCoordinates(m_display, window, m_root, 0, 0, &rect->x, &rect->y, &child))
        return false;
    rect->w = attrs.width;
    rect->h = attrs.height;
    return true;
}

void XScreen::move(Window window, int x, int y)
{
    XMoveWindow(m_display, window, x, y);
    XSync(m_display, False);
}

void XScreen::focus(Window window)
{
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

bool XScreen::grab(const Rect &rect, std::vector<uint32_t> *pixels)
{
    const Rect s = screen();
    // XGetImage fails with BadMatch outside the screen: on a width of 1920, x = 1900 with w = 40
    // reaches 1940 and is refused here.
    if (rect.w <= 0 || rect.h <= 0 || rect.x < 0 || rect.y < 0 || rect.x + rect.w > s.w ||
        rect.y + rect.h > s.h)
        return false;
    XImage *image = XGetImage(m_display, m_root, rect.x, rect.y, unsigned(rect.w), unsigned(rect.h),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    pixels->resize(size_t(rect.w) * size_t(rect.h));
    // In this layout pixels can be copied straight from memory, with the unused top byte masked
    // off; others go through the slower XGetPixel.
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                        image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int y = 0; y < rect.h; ++y) {
        uint32_t *out = pixels->data() + size_t(y) * size_t(rect.w);
        if (direct) {
            // Rows may be padded, so each start comes from bytes_per_line rather than the width.
            const auto *row =
                reinterpret_cast<const uint32_t *>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < rect.w; ++x)
                out[x] = row[x] & 0xffffff;
        } else {
            for (int x = 0; x < rect.w; ++x)
                out[x] = uint32_t(XGetPixel(image, x, y)) & 0xffffff;
        }
    }
    XDestroyImage(image);
    return true;
}

void XScreen::pointerTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    XSync(m_display, False);
}

double XScreen::button(bool down)
{
    // Taken before the event is sent, so no reaction can predate it; the flush avoids waiting for
    // a server round trip.
    const double at = nowMs();
    XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
    XFlush(m_display);
    return at;
}

void XScreen::click(int x, int y)
{
    pointerTo(x, y);
    sleepMs(30);
    button(true);
    sleepMs(30);
    button(false);
    sync();
}

void XScreen::type(const std::string &text)
{
    for (const char c : text) {
        const char name[2] = {c, '\0'};
        // Letters and digits are their own keysym names, but punctuation has worded names, so
        // these two are mapped by hand.
        const KeySym sym = c == '.' ? XK_period : c == ':' ? XK_colon : XStringToKeysym(name);
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        // A character that no key produces is skipped and the rest is still typed.
        if (!code)
            continue;
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
        sleepMs(15);
    }
}

void XScreen::sync()
{
    // False keeps queued events for pumpEvents() instead of discarding them.
    XSync(m_display, False);
}
