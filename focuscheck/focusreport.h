#ifndef FOCUSREPORT_H
#define FOCUSREPORT_H

#include "sharpnesswindow.h"

#include <QMetaType>
#include <QPolygonF>
#include <QSize>
#include <QString>
#include <QVector>

// What the analysis found in one picture, for the window and the command line.
struct FocusReport
{
    double time = 0; // seconds, on the stream source's clock
    QSize pictureSize;
    bool sheetFound = false;
    QVector<QPolygonF> edgeOutlines; // in picture pixels
    QVector<double> edgeMtf50;    // cycles per pixel of each outlined edge; 0 where none was read
    focus::Figure figure;         // about the last second
    focus::Figure summary;        // everything since the analysis was reset (the command line's)
    quint64 picturesAnalysed = 0; // since the reset
    quint64 picturesSkipped = 0;  // arrived while the analysis was busy

    // Why there is no figure, and what the operator can do about it; empty while one is read.
    QString advice;
    // Another sheet is in view besides the one measured.
    bool otherSheetInView = false;
    // The paper the sheet found is printed on ("A4", "Letter"); empty when none was found.
    QString paper;
    // The camera's tone curve as estimated from the picture (e.g. "linear", "gamma 2.2"); empty
    // when none was estimated.
    QString toneCurve;
};

Q_DECLARE_METATYPE(FocusReport)

#endif // FOCUSREPORT_H
