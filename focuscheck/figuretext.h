#ifndef FIGURETEXT_H
#define FIGURETEXT_H

#include <QString>

// Figures as the operator reads them: an uncertainty with the digits that mean something and
// the figure to the same place. No figure is taken as surer than the comparison takes it
// (FocusComparison::RelativeFloor), so a second of nearly equal pictures does not show
// "± 0.0000068"; the record keeps the full figures.
class FigureText
{
public:
    // The uncertainty shown for a figure: at least the floor, rounded to one significant digit
    // (two when the first is a 1).
    static double shownUncertainty(double figure, double uncertainty);
    // Decimals that show the uncertainty's last digit (at least `least`).
    static int decimals(double shownUncertainty, int least = 3);
    // "0.0005".
    static QString uncertainty(double figure, double uncertainty);
    // "0.0928 ± 0.0005".
    static QString withUncertainty(double figure, double uncertainty);
};

#endif // FIGURETEXT_H
