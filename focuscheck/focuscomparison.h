#ifndef FOCUSCOMPARISON_H
#define FOCUSCOMPARISON_H

#include <QString>

// A figure against the operator's "before" reference: the change and its uncertainty, and
// whether the change is real. Two figures of the same focus differ by chance by about their
// combined uncertainty; only a change well beyond that is called an improvement (or a loss).
class FocusComparison
{
public:
    enum class Verdict { Unknown, Sharper, NoClearChange, Softer };

    // Changes beyond this many combined uncertainties are real.
    static constexpr double Significance = 3.0;
    // No figure is taken as surer than this share of itself: a second of nearly the same
    // pictures gives a median uncertainty far below what light, vibration and the encoder
    // change from one minute to the next.
    static constexpr double RelativeFloor = 0.005;

    FocusComparison() = default;
    FocusComparison(double before, double beforeUncertainty, double now, double nowUncertainty);

    bool isValid() const { return m_valid; }
    double change() const { return m_change; }           // now - before
    double uncertainty() const { return m_uncertainty; } // of the change
    double percent() const;                              // the change in per cent of before
    double percentUncertainty() const;
    Verdict verdict() const;
    // "+185 % ± 4 %" style text of the change.
    QString changeText() const;
    // What the change means, in the operator's words.
    static QString verdictText(Verdict verdict);

private:
    bool m_valid = false;
    double m_before = 0;
    double m_change = 0;
    double m_uncertainty = 0;
};

#endif // FOCUSCOMPARISON_H
