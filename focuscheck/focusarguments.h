#ifndef FOCUSARGUMENTS_H
#define FOCUSARGUMENTS_H

#include <QString>
#include <QStringList>

// quillmera-focus's command line. Anything it does not know is an error, reported with the
// usage, rather than a window opened that a script would wait on; Qt's own options pass.
struct FocusArguments
{
    enum class Mode { Window, Measure, Verify, Help };

    Mode mode = Mode::Window;
    QString address;
    double seconds = 0;
    QString error; // not empty: a wrong command line

    // The arguments without the program's name.
    static FocusArguments parse(const QStringList &arguments);
    static const char *usage();
    static constexpr double MeasureSeconds = 5;
    static constexpr double VerifySeconds = 3;
};

#endif // FOCUSARGUMENTS_H
