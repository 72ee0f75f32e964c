/*
 * Turns the command line into a mode, an address and a number of seconds, or an error text. The
 * arguments are walked once from left to right: each is split into a name and an inline value, and
 * an option that needs a value takes the inline one or uses up the next argument. A bad argument
 * ends the walk at once. Checks and defaults that depend on the mode wait until the walk is over,
 * so the options may come in any order.
 */
#include "focusarguments.h"

#include <iterator>

namespace {

// Qt's own options, with one dash or two, that take a value and that take none.
const char *const QtWithValue[] = {"platform",
                                   "platformpluginpath",
                                   "platformtheme",
                                   "plugin",
                                   "qwindowgeometry",
                                   "qwindowicon",
                                   "qwindowtitle",
                                   "display",
                                   "geometry",
                                   "style",
                                   "stylesheet",
                                   "session",
                                   "name",
                                   "title",
                                   "qmljsdebugger"};
// An option missing from both lists is refused as unknown, and one in the wrong list would swallow
// the next argument or leave its value behind as an unexpected one.
const char *const QtAlone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// The option's name without its dashes and without "=value"; empty when it is no option.
QString optionName(const QString &arg, QString *inlineValue)
{
    // A lone dash counts as no option. Two dashes alone also give an empty name, so parse refuses
    // both as unexpected arguments.
    if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
        return QString();
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    // Only the first equals sign splits, so a URL may hold more of them: "--measure=A?x=1" gives
    // "measure" and "A?x=1".
    const int eq = name.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        *inlineValue = name.mid(eq + 1);
        name = name.left(eq);
    }
    return name;
}

bool isOneOf(const QString &name, const char *const *list, int count)
{
    // The match is exact and minds upper and lower case.
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1String(list[i]))
            return true;
    }
    return false;
}

} // namespace

const char *FocusArguments::usage()
{
    // The text holds a bare percent sign, so print it as data and not as a printf format. The
    // default seconds are written out here and must be kept in step with the constants parse uses.
    return "Usage: quillmera-focus [--measure ADDRESS_OR_URL [--seconds N]]\n"
           "       quillmera-focus --verify ADDRESS_OR_URL [--seconds N]\n"
           "\n"
           "Without options: the Quillmera Focus Check window.\n"
           "The camera address A plays rtsp://A/1, a URL is played as it is.\n"
           "\n"
           "--measure measures the calibration sheet's sharpness in the camera's stream without\n"
           "a window. It prints a line per second and ends with one line\n"
           "  mtf50=<cycles per pixel> mtf50p=<cycles per pixel> lp_mm=<line pairs per mm> "
           "edges=<n> pictures=<n> camera=<address> time=<ISO 8601>\n"
           "over the whole measurement (--seconds, default 5, counted from the first picture).\n"
           "Exit status: 0 measured, 2 wrong usage, 3 no stream, 4 no calibration sheet in "
           "view.\n"
           "\n"
           "--verify proves a calibration: measures N seconds (--seconds, default 3), sends the\n"
           "focus calibration over the camera's control link (port 5678), waits for the\n"
           "camera's completion and for the figure to settle, measures N seconds again, records\n"
           "the check in focus-history.csv and prints one line\n"
           "  camera=<address> before=<c/px> after=<c/px> change=<+x.x%> verdict=<improved|"
           "unchanged|worse> calibration=<completed|refused|link lost|none>\n"
           "('-' where there is no figure). Exit status: 0 the calibration completed (whatever\n"
           "the verdict), 5 the camera refused it or it never completed, 3 no stream, 4 no\n"
           "calibration sheet in view, 2 wrong usage.\n";
}

// The list must come without the program's name, which would be refused as an unexpected argument.
FocusArguments FocusArguments::parse(const QStringList &arguments)
{
    FocusArguments args;
    bool secondsGiven = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        QString inlineValue;
        const QString name = optionName(arg, &inlineValue);
        // Kept apart from the value because "--measure=" has an inline value that is empty: it
        // must be refused, not filled from the next argument.
        const bool hasInline = arg.contains(QLatin1Char('='));
        const auto value = [&](QString *out) {
            if (hasInline) {
                *out = inlineValue;
                return true;
            }
            // Moving i on keeps the loop from reading the value as an argument of its own. The
            // next argument is taken whatever it looks like: in "--seconds --measure" the text is
            // "--measure", which then fails as a number.
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments.at(++i);
            return true;
        };
        if (name == QLatin1String("help") || name == QLatin1String("h")) {
            args.mode = Mode::Help;
        } else if (name == QLatin1String("measure") || name == QLatin1String("verify")) {
            const Mode mode = name == QLatin1String("measure") ? Mode::Measure : Mode::Verify;
            // This also refuses the same option given twice.
            if (args.mode == Mode::Measure || args.mode == Mode::Verify) {
                args.error = QStringLiteral("--measure and --verify go one at a time");
                return args;
            }
            if (!value(&args.address) || args.address.isEmpty()) {
                args.error = QStringLiteral("--%1 needs a camera address or URL").arg(name);
                return args;
            }
            // Help outlasts a later --measure or --verify, whose address is still read so that it
            // does not count as unexpected.
            if (args.mode != Mode::Help)
                args.mode = mode;
        } else if (name == QLatin1String("seconds")) {
            QString text;
            bool ok = value(&text);
            // Fractions such as 2.5 are accepted, and so are 1 and 3600 themselves. When the
            // option is repeated, the last one counts.
            args.seconds = ok ? text.toDouble(&ok) : 0;
            if (!ok || args.seconds < 1 || args.seconds > 3600) {
                args.error = QStringLiteral("--seconds needs a number of seconds from 1 to 3600");
                return args;
            }
            secondsGiven = true;
        } else if (isOneOf(name, QtWithValue, int(std::size(QtWithValue)))) {
            // Qt's value is dropped here, but it has to be read: otherwise "offscreen" in
            // "-platform offscreen" would end the walk with an error.
            QString ignored;
            if (!value(&ignored)) {
                args.error = QStringLiteral("%1 needs a value").arg(arg);
                return args;
            }
        } else if (isOneOf(name, QtAlone, int(std::size(QtAlone)))) {
            continue;
        } else if (!name.isEmpty()) {
            args.error = QStringLiteral("unknown option %1").arg(arg);
            return args;
        } else {
            args.error = QStringLiteral("unexpected argument %1").arg(arg);
            return args;
        }
    }
    // With help asked for, seconds without a measurement are no error.
    if (args.mode == Mode::Help)
        return args;
    // Tested only now, since "--seconds 5 --measure A" gives the seconds before the mode is known.
    if (secondsGiven && args.mode == Mode::Window)
        args.error = QStringLiteral("--seconds goes with --measure or --verify");
    if (!secondsGiven)
        args.seconds = args.mode == Mode::Verify ? VerifySeconds : MeasureSeconds;
    return args;
}
