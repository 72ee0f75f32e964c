/*
 * Writes the calibration sheet as a PDF at true size, turning the layout's millimetres into dots
 * for SheetPainter and leaving a message in error when write() returns false.
 */
#include "calibrationsheet.h"

#include "sheetpainter.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>

namespace {

const int resolution = 1200; // dots per inch of the PDF's coordinate space

} // namespace

CalibrationSheet::CalibrationSheet(const SheetLayout &sheetLayout)
    : layout(sheetLayout)
{
}

bool CalibrationSheet::write(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    QPdfWriter pdf(&file);
    pdf.setTitle(QStringLiteral("Quillmera Auto-Focus Calibration Sheet"));
    pdf.setCreator(QStringLiteral("Quillmera"));
    pdf.setResolution(resolution);
    pdf.setPageLayout(QPageLayout(QPageSize(layout.pageSize()), QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        error = QStringLiteral("cannot draw into %1").arg(path);
        return false;
    }
    const QSizeF page = layout.pageMm();
    // An inch is 25.4 mm, so this is about 47.24 dots per millimetre; with margins of 0 the
    // rectangle starts at the paper's corner.
    const double dotsPerMm = resolution / 25.4;
    SheetPainter::paint(painter, layout,
                        QRectF(0, 0, page.width() * dotsPerMm, page.height() * dotsPerMm));
    painter.end();
    // end() completes the PDF and close() flushes the file, so a full disk may show only now.
    file.close();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
