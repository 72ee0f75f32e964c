#ifndef RECORDEDCHECK_H
#define RECORDEDCHECK_H

#include "focuscomparison.h"
#include "sharpnesswindow.h"

#include <QDateTime>
#include <QMetaType>
#include <QSize>
#include <QString>

// One figure of a check: MTF50 in cycles per pixel with its uncertainty, and line pairs per
// millimetre on the sheet.
struct CheckFigure
{
    bool valid = false;
    double mtf50 = 0;
    double uncertainty = 0;
    double lpPerMm = 0;

    static CheckFigure of(const focus::Figure &figure);
};

// A check of one camera: its "before", its "after" and what the calibration between them did;
// one row of the record.
struct RecordedCheck
{
    QString camera; // the address as typed, or the URL
    QDateTime started;
    QDateTime finished; // invalid until the check is closed
    CheckFigure before;
    CheckFigure after;
    QString calibration = QStringLiteral("none"); // completed, refused, link lost, none
    QSize picture;
    QString paper;
    QString toneCurve;

    FocusComparison comparison() const;
    bool hasChange() const { return comparison().isValid(); }
    // improved, unchanged, worse; empty without both figures.
    QString verdict() const;
    static QString verdictName(FocusComparison::Verdict verdict);
};

Q_DECLARE_METATYPE(RecordedCheck)

#endif // RECORDEDCHECK_H
