#ifndef LINKMESSAGE_H
#define LINKMESSAGE_H

#include <QByteArray>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QVector>

// What the tool tells Quillmera Focus Check over the session's channel: one JSON object per
// line, UTF-8. A line that is not one of these is skipped.
struct LinkMessage
{
    enum class Kind {
        Unknown,
        Hello,        // the tool's state as the channel opens: camera, calibrating, windows
        Windows,      // where the tool's windows are now
        Connected,    // the link to the camera is up
        Disconnected, // ... and down again
        CalibrationStarted,
        CalibrationCompleted,
        CalibrationRefused, // with the camera's reply
        LinkLost,           // the link went down while the calibration ran
    };

    struct Window
    {
        QString role; // the window's class: "MainWindow", "ToolBox"
        QRect frame;  // with its frame, in the desktop's coordinates
    };

    // Longer lines are no message of this channel; the peer that sends one is dropped.
    static constexpr int MaxLineLength = 16384;

    Kind kind = Kind::Unknown;
    QString camera;           // the address as typed in the tool
    QByteArray reply;         // CalibrationRefused: the camera's reply bytes
    bool calibrating = false; // Hello
    QVector<Window> windows;  // Hello, Windows

    // The line, with its newline.
    QByteArray toLine() const;
    // The message of a line (without or with its newline); Kind::Unknown when it is none.
    static LinkMessage fromLine(const QByteArray &line);
    static QString kindName(Kind kind);
};

Q_DECLARE_METATYPE(LinkMessage)

#endif // LINKMESSAGE_H
