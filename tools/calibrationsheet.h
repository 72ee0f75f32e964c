#ifndef CALIBRATIONSHEET_H
#define CALIBRATIONSHEET_H

#include <QPageSize>
#include <QString>

class QPainter;

// The printable auto-focus target: one page of vector drawing and text, meant to hang on a
// wall 1 meter in front of the camera's lens.
class CalibrationSheet
{
public:
    explicit CalibrationSheet(QPageSize::PageSizeId pageSize = QPageSize::A4);

    // Writes the sheet as a PDF file; false with errorText() when the file cannot be written.
    bool write(const QString &path);
    QString errorText() const { return error; }

private:
    void draw(QPainter &painter, double dotsPerMm) const;

    QPageSize::PageSizeId pageSize;
    QString error;
};

#endif // CALIBRATIONSHEET_H
