/*
 * Rounds an uncertainty to its meaningful digits, then finds how many decimals show that rounded
 * value and prints the figure with the same number. The order matters: counting decimals on the
 * unrounded value would give far too many.
 */
#include "figuretext.h"

#include "focuscomparison.h"

#include <algorithm>
#include <cmath>

double FigureText::shownUncertainty(double figure, double uncertainty)
{
    const double u = std::max(uncertainty, FocusComparison::RelativeFloor * std::abs(figure));
    if (!(u > 0) || !std::isfinite(u))
        return 0;
    // For u = 0.00123 the leading part is 1.23, so two digits stay and the step 0.0001 gives
    // 0.0012; 0.00047 keeps one digit and gives 0.0005.
    const int exponent = int(std::floor(std::log10(u)));
    const double leading = u / std::pow(10.0, exponent);
    const int digits = leading < 2 ? 2 : 1;
    const double step = std::pow(10.0, exponent - digits + 1);
    return std::round(u / step) * step;
}

int FigureText::decimals(double shownUncertainty, int least)
{
    if (!(shownUncertainty > 0))
        return least;
    // The place of the last significant digit: 0.0005 -> 4, 0.0012 -> 4, 0.02 -> 2.
    for (int d = 0; d < 10; ++d) {
        const double scaled = shownUncertainty * std::pow(10.0, d);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled))
            return std::max(d, least);
    }
    return 10;
}

QString FigureText::uncertainty(double figure, double uncertainty)
{
    const double u = shownUncertainty(figure, uncertainty);
    return QString::number(u, 'f', decimals(u, 1));
}

QString FigureText::withUncertainty(double figure, double uncertainty)
{
    const double u = shownUncertainty(figure, uncertainty);
    const int d = decimals(u);
    return QStringLiteral("%1 \u00b1 %2").arg(figure, 0, 'f', d).arg(u, 0, 'f', d);
}
