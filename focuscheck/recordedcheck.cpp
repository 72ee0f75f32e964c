/*
 * Reduces a measured figure to the values a check keeps, and works out the before and after
 * verdict from them anew on each call, so no stored verdict can go stale.
 */
#include "recordedcheck.h"

CheckFigure CheckFigure::of(const focus::Figure &figure)
{
    CheckFigure f;
    // An invalid figure keeps the zeros of the defaults, whatever the source held.
    f.valid = figure.valid;
    if (figure.valid) {
        f.mtf50 = figure.mtf50;
        f.uncertainty = figure.mtf50Uncertainty;
        f.lpPerMm = figure.lpPerMm;
    }
    return f;
}

FocusComparison RecordedCheck::comparison() const
{
    // One missing side is enough for the default comparison, so placeholder zeros are not compared
    // as readings.
    if (!before.valid || !after.valid)
        return FocusComparison();
    return FocusComparison(before.mtf50, before.uncertainty, after.mtf50, after.uncertainty);
}

QString RecordedCheck::verdict() const
{
    return verdictName(comparison().verdict());
}

QString RecordedCheck::verdictName(FocusComparison::Verdict verdict)
{
    switch (verdict) {
    case FocusComparison::Verdict::Sharper:
        return QStringLiteral("improved");
    case FocusComparison::Verdict::NoClearChange:
        return QStringLiteral("unchanged");
    case FocusComparison::Verdict::Softer:
        return QStringLiteral("worse");
    case FocusComparison::Verdict::Unknown:
        break;
    }
    return QString();
}
