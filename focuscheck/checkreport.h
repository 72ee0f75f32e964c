#ifndef CHECKREPORT_H
#define CHECKREPORT_H

#include "recordedcheck.h"

#include <QImage>
#include <QString>

// The one-page PDF of a check that an installer hands to the customer: the camera, the times,
// both figures with their uncertainty and in line pairs per millimetre, the verdict, what the
// calibration did, and the two snapshots.
class CheckReport
{
public:
    static bool write(const RecordedCheck &check, const QImage &before, const QImage &after,
                      const QString &path, QString *error = nullptr);
    // What the calibration's outcome means, in words.
    static QString calibrationText(const QString &calibration);
    // "2025-03-01 14:02:11+01:00".
    static QString timeText(const QDateTime &time);
};

#endif // CHECKREPORT_H
