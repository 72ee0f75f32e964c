#ifndef CALIBRATIONSHEET_H
#define CALIBRATIONSHEET_H

#include "sheetlayout.h"

#include <QString>

// The printable auto-focus target: one page of vector drawing and text, meant to hang on a
// wall 1 meter in front of the camera's lens.
class CalibrationSheet
{
public:
    explicit CalibrationSheet(const SheetLayout &layout = SheetLayout::a4());

    // Writes the sheet as a PDF file; false with errorText() when the file cannot be written.
    bool write(const QString &path);
    QString errorText() const { return error; }

private:
    SheetLayout layout;
    QString error;
};

#endif // CALIBRATIONSHEET_H
