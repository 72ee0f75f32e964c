#ifndef FAKEVLCWINDOW_H
#define FAKEVLCWINDOW_H

#include <QSize>
#include <QString>
#include <QtGlobal>

// Windows: what the libvlc stand-in was handed as its drawing surface, looked at in the call
// itself, as libvlc would find it: a live window, shown, of the frame's size, inside the main
// window.
class FakeVlcWindow
{
public:
    struct Seen
    {
        bool given = false;
        quintptr handle = 0;
        bool live = false;
        bool visible = false;
        QSize clientSize;
        quintptr topLevel = 0;
        QString topLevelTitle;
    };

    static void record(void *hwnd);
    static Seen last();
    // One line, e.g. "live visible 461x354 in \"Quillmera Camera Focus Recalibration Tool\"".
    static QString describe(const Seen &seen);
};

#endif // FAKEVLCWINDOW_H
