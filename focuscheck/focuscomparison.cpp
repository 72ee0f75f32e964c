/*
 * Judges a later sharpness figure against an earlier one. The constructor works out validity,
 * change and combined uncertainty once; percentages, verdict and text are then derived from those
 * stored values.
 */
#include "focuscomparison.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

FocusComparison::FocusComparison(double before, double beforeUncertainty, double now,
                                 double nowUncertainty)
    : m_valid(before > 0 && now > 0 && beforeUncertainty >= 0 && nowUncertainty >= 0)
    , m_before(before)
    , m_change(now - before)
    , m_uncertainty(std::hypot(std::max(beforeUncertainty, RelativeFloor * before),
                               std::max(nowUncertainty, RelativeFloor * now)))
{
}

// The validity test also keeps a zero reference out of the division.
double FocusComparison::percent() const
{
    return m_valid ? 100.0 * m_change / m_before : 0.0;
}

double FocusComparison::percentUncertainty() const
{
    return m_valid ? 100.0 * m_uncertainty / m_before : 0.0;
}

FocusComparison::Verdict FocusComparison::verdict() const
{
    if (!m_valid)
        return Verdict::Unknown;
    // A change of exactly zero with no uncertainty at all is no change, not an improvement.
    const double bound = Significance * m_uncertainty;
    if (m_change > bound && m_change > 0)
        return Verdict::Sharper;
    if (m_change < -bound && m_change < 0)
        return Verdict::Softer;
    return Verdict::NoClearChange;
}

// The minus sign comes with the number, so just the plus is added: the example above gives "+5.0 %
// ± 1.1 %".
QString FocusComparison::changeText() const
{
    if (!m_valid)
        return QString();
    const double p = percent();
    const double u = percentUncertainty();
    // One decimal: an uncertainty below one per cent still reads.
    return QStringLiteral("%1%2 % \u00b1 %3 %")
        .arg(p >= 0 ? QStringLiteral("+") : QString())
        .arg(p, 0, 'f', 1)
        .arg(u, 0, 'f', 1);
}

QString FocusComparison::verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Sharper:
        return QCoreApplication::translate("FocusComparison",
                                           "An improvement: sharper than before");
    case Verdict::Softer:
        return QCoreApplication::translate("FocusComparison", "Softer than before");
    case Verdict::NoClearChange:
        return QCoreApplication::translate("FocusComparison",
                                           "No clear change: within the uncertainty");
    case Verdict::Unknown:
        break;
    }
    return QString();
}
