/*
 * Draws a recorded check as a single PDF page, from top to bottom: title, rows of label and value,
 * the two snapshots and a footer. A running y in device pixels carries the position from block to
 * block, and the snapshots share the height the rows leave, so one more row makes them smaller.
 * Missing figures, times and snapshots become words or a dash, so an incomplete check still
 * prints. Writing fails when the painter cannot begin or cannot end.
 */
#include "checkreport.h"

#include "figuretext.h"
#include "focushistory.h"

#include <QCoreApplication>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

// CheckReport is no QObject and has no tr of its own; its translations must be filed under the
// context named here.
QString tr(const char *text)
{
    return QCoreApplication::translate("CheckReport", text);
}

QString figureText(const CheckFigure &figure)
{
    // The numbers of an invalid figure are not printed. A valid one gets the decimals its
    // uncertainty calls for, the lp/mm a fixed two.
    if (!figure.valid)
        return tr("not measured");
    return tr("%1 cycles per pixel (%2 lp/mm on the sheet)")
        .arg(FigureText::withUncertainty(figure.mtf50, figure.uncertainty))
        .arg(figure.lpPerMm, 0, 'f', 2);
}

} // namespace

QString CheckReport::calibrationText(const QString &calibration)
{
    if (calibration == QLatin1String("completed"))
        return tr("completed: the camera reported the calibration done");
    if (calibration == QLatin1String("refused"))
        return tr("refused by the camera");
    if (calibration == QLatin1String("link lost"))
        return tr("the link to the camera was lost while it ran");
    // Any other value ends up here, an empty one included, so a new outcome needs its own line
    // above.
    return tr("none seen: checked by hand");
}

QString CheckReport::timeText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("\u2014");
    // The record's form with a blank for the T: "2025-03-01 14:02:11+01:00".
    return FocusHistory::timeText(time).replace(10, 1, QLatin1Char(' '));
}

bool CheckReport::write(const RecordedCheck &check, const QImage &before, const QImage &after,
                        const QString &path, QString *error)
{
    QPdfWriter pdf(path);
    pdf.setTitle(tr("Focus report: %1").arg(check.camera));
    pdf.setCreator(QStringLiteral("Quillmera Focus Check"));
    pdf.setResolution(300);
    // Any paper but Letter, an empty name included, gives an A4 page. Size, margins and resolution
    // are set before the painter begins, because the layout below is computed from them.
    pdf.setPageSize(check.paper == QLatin1String("Letter") ? QPageSize(QPageSize::Letter)
                                                           : QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&pdf)) {
        if (error)
            *error = tr("cannot write %1").arg(path);
        return false;
    }
    const QRect page = painter.viewport();
    // Device pixels per millimetre: 300 / 25.4 is about 11.8, which makes the 7 mm title 82 pixels
    // high. Fonts are sized in pixels too, so that text and boxes keep their proportion if the
    // resolution changes.
    const double mm = pdf.resolution() / 25.4;
    double y = 0;

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(int(7 * mm));
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRectF(0, y, page.width(), 10 * mm), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Focus report"));
    y += 10 * mm;
    QFont text(QStringLiteral("DejaVu Sans"));
    text.setPixelSize(int(3.6 * mm));
    painter.setFont(text);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(QRectF(0, y, page.width(), 6 * mm), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Quillmera Focus Check: the calibration sheet's sharpness (MTF50, "
                        "slanted edges) in the camera's live picture"));
    y += 11 * mm;

    const FocusComparison comparison = check.comparison();
    QString change = tr("no change measured: the check has no after");
    // When there is no comparison, a missing before is named ahead of a missing after: a check
    // with neither says it has no before.
    if (comparison.isValid())
        change = comparison.changeText() + QStringLiteral("  \u2014  ") +
                 FocusComparison::verdictText(comparison.verdict());
    else if (!check.before.valid)
        change = tr("no change measured: the check has no before");
    QString sheet;
    if (!check.paper.isEmpty())
        sheet = tr("%1 sheet").arg(check.paper);
    // Either part may be missing: the comma goes in only after a sheet name.
    if (!check.toneCurve.isEmpty())
        sheet += (sheet.isEmpty() ? QString() : QStringLiteral(", ")) +
                 tr("tone curve %1").arg(check.toneCurve);
    const QVector<QPair<QString, QString>> lines = {
        {tr("Camera"), check.camera},
        {tr("Started"), timeText(check.started)},
        {tr("Finished"), timeText(check.finished)},
        {tr("Picture"),
         check.picture.isValid()
             ? QStringLiteral("%1 \u00d7 %2").arg(check.picture.width()).arg(check.picture.height())
             : QStringLiteral("\u2014")},
        {tr("Sheet"), sheet.isEmpty() ? QStringLiteral("\u2014") : sheet},
        {tr("Calibration"), calibrationText(check.calibration)},
        {tr("Before"), figureText(check.before)},
        {tr("After"), figureText(check.after)},
        {tr("Change"), change},
    };
    const double row = 7 * mm;
    for (const auto &line : lines) {
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(QRectF(0, y, 32 * mm, row), Qt::AlignLeft | Qt::AlignVCenter, line.first);
        painter.setPen(Qt::black);
        QFont value = text;
        // Both sides come from the same translation, so the row is found in any language.
        value.setBold(line.first == tr("Change"));
        painter.setFont(value);
        painter.drawText(QRectF(32 * mm, y, page.width() - 32 * mm, row),
                         Qt::AlignLeft | Qt::AlignVCenter, line.second);
        painter.setFont(text);
        y += row;
    }
    y += 6 * mm;

    // The two snapshots, one above the other, as large as the page leaves room for.
    const double captionHeight = 7 * mm;
    const double footer = 8 * mm;
    // Half of what is left after the footer, two captions and a 2 mm gap below each picture. On A4
    // the page is 261 mm high inside its margins and the rows end at 90 mm, so each box gets (261
    // - 90 - 8 - 14 - 4) / 2 = 72.5 mm.
    const double each = (page.height() - y - footer - 2 * captionHeight - 4 * mm) / 2;
    for (const auto &[picture, caption] :
         {std::pair{&before, tr("Before")}, std::pair{&after, tr("After")}}) {
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(QRectF(0, y, page.width(), captionHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, caption);
        y += captionHeight;
        QRectF box(0, y, page.width(), each);
        // A missing snapshot keeps its full box, so the other one stays in its place.
        if (picture->isNull()) {
            painter.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 0.3 * mm, Qt::DashLine));
            painter.drawRect(box.adjusted(0, 0, 0, -2 * mm));
            painter.drawText(box, Qt::AlignCenter, tr("no snapshot"));
        } else {
            QSizeF size = picture->size();
            // Fits the picture into the box without distortion, enlarging a small one: on A4 a
            // 16:9 picture comes out about 125 mm wide and 70.5 mm high, at the left margin.
            size.scale(box.size() - QSizeF(0, 2 * mm), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(box.topLeft(), size), *picture);
        }
        y += each + 2 * mm;
    }
    painter.setPen(QColor(0x77, 0x77, 0x77));
    QFont small = text;
    small.setPixelSize(int(2.8 * mm));
    painter.setFont(small);
    painter.drawText(QRectF(0, page.height() - footer, page.width(), footer),
                     Qt::AlignLeft | Qt::AlignBottom,
                     tr("Made by Quillmera Focus Check on %1. Figures in cycles per pixel of the "
                        "camera's picture; a change counts only beyond three times its "
                        "uncertainty.")
                         .arg(timeText(QDateTime::currentDateTime())));
    // Ended by hand because the destructor would end it too, but could not report a failure to
    // finish the document.
    if (!painter.end()) {
        if (error)
            *error = tr("cannot write %1").arg(path);
        return false;
    }
    return true;
}
