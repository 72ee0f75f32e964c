/*
 * Takes a snapshot of a window handle at the moment of the call and keeps the latest one for
 * last(), so later changes to the window do not alter it.
 */
#include "fakevlcwindow.h"

#include <windows.h>

namespace {

FakeVlcWindow::Seen &seen()
{
    static FakeVlcWindow::Seen s;
    return s;
}

} // namespace

void FakeVlcWindow::record(void *hwnd)
{
    Seen s;
    s.given = true;
    s.handle = quintptr(hwnd);
    const HWND window = static_cast<HWND>(hwnd);
    // A null or dead handle leaves the remaining fields at their defaults, and describe() then
    // says "not a window".
    s.live = window && IsWindow(window);
    if (s.live) {
        s.visible = IsWindowVisible(window);
        RECT client;
        if (GetClientRect(window, &client))
            s.clientSize = QSize(client.right - client.left, client.bottom - client.top);
        const HWND root = GetAncestor(window, GA_ROOT);
        // For a window without a parent this is the window itself, which describe() detects by
        // comparing the two handles.
        s.topLevel = quintptr(root);
        wchar_t title[256] = {};
        if (root && GetWindowTextW(root, title, 256) > 0)
            s.topLevelTitle = QString::fromWCharArray(title);
    }
    seen() = s;
}

FakeVlcWindow::Seen FakeVlcWindow::last()
{
    return seen();
}

QString FakeVlcWindow::describe(const Seen &s)
{
    if (!s.given)
        return QStringLiteral("no window given");
    if (!s.live)
        return QStringLiteral("not a window");
    return QStringLiteral("live %1 %2x%3 in \"%4\"%5")
        .arg(QLatin1String(s.visible ? "visible" : "hidden"))
        .arg(s.clientSize.width())
        .arg(s.clientSize.height())
        .arg(s.topLevelTitle)
        .arg(QLatin1String(s.topLevel == s.handle ? " (itself a top-level window)" : ""));
}
