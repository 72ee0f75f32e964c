#include "sheetpainter.h"

#include "sheetlayout.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// The procedure, in the words of a sheet on the wall: the tool box's own list speaks of its
// buttons "below", which mean nothing on paper.
const char *const steps[] = {
    "Step 1 - Print this sheet at full size (100 %).",
    "Step 2 - Find a level location and tape this sheet to the wall 1 meter from the camera "
    "lens.",
    "Step 3 - Plug your camera into the network and power. Turn the camera on.",
    "Step 4 - Connect to the camera in the recalibration tool; its preview must show this sheet.",
    "Step 5 - Press Calibrate in the tool's Tool Box.",
};

// Text is laid out in hundredths of a millimetre: font sizes are whole numbers of pixels, and
// in millimetres they would round to whole millimetres.
const double TextUnits = 100.0;

// Draws in page millimetres; fonts keep real point sizes whatever the device.
class Pen
{
public:
    explicit Pen(QPainter &painter)
        : p(painter)
    {
    }

    void fill(const QPainterPath &path, const QColor &colour = Qt::black)
    {
        p.fillPath(path, colour);
    }
    void rect(const QRectF &r, const QColor &colour = Qt::black) { p.fillRect(r, colour); }
    void line(double x1, double y1, double x2, double y2, double width)
    {
        p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    void text(const QRectF &boxMm, int flags, const QString &s, double points, bool bold = false,
              QRectF *usedMm = nullptr)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(qRound(points * 25.4 / 72 * TextUnits));
        font.setBold(bold);
        p.save();
        p.scale(1 / TextUnits, 1 / TextUnits);
        p.setFont(font);
        p.setPen(Qt::black);
        QRectF used;
        const QRectF box(boxMm.x() * TextUnits, boxMm.y() * TextUnits, boxMm.width() * TextUnits,
                         boxMm.height() * TextUnits);
        p.drawText(box, flags, s, &used);
        p.restore();
        if (usedMm)
            *usedMm = QRectF(used.x() / TextUnits, used.y() / TextUnits, used.width() / TextUnits,
                             used.height() / TextUnits);
    }

private:
    QPainter &p;
};

// Alternating black and white sectors meeting at the centre: every distance from the centre
// holds another spatial frequency, so the focus can be judged over the whole range at once.
void siemensStar(Pen &pen, QPointF centre, double radius, int blackSpokes)
{
    QPainterPath star;
    const QRectF disc(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const double sector = 180.0 / blackSpokes;
    for (int n = 0; n < blackSpokes; ++n) {
        star.moveTo(centre);
        star.arcTo(disc, 2 * n * sector, sector);
        star.closeSubpath();
    }
    pen.fill(star);
    QPainterPath rim;
    rim.addEllipse(centre, radius + 0.6, radius + 0.6);
    rim.addEllipse(centre, radius + 0.3, radius + 0.3);
    pen.fill(rim);
    // The spokes' tips are finer than any printer: a white dot where they meet.
    QPainterPath dot;
    dot.addEllipse(centre, 1.5, 1.5);
    pen.fill(dot, Qt::white);
}

// The aiming mark at the page's centre, between the squares: a thin ring and cross, little ink
// beside the regions.
void crossHair(Pen &pen, QPointF centre)
{
    QPainterPath ring;
    ring.addEllipse(centre, 2.5, 2.5);
    ring.addEllipse(centre, 2.2, 2.2);
    pen.fill(ring);
    const double cx = centre.x(), cy = centre.y();
    pen.line(cx - 1.8, cy, cx + 1.8, cy, 0.3);
    pen.line(cx, cy - 1.8, cx, cy + 1.8, 0.3);
}

// A black square turned by a few degrees: its nearly vertical and horizontal edges give the
// edge-spread measurement of sharpness.
void slantedSquare(Pen &pen, const SheetLayout::SlantedSquare &s)
{
    QPainterPath square;
    square.addRect(-s.side / 2, -s.side / 2, s.side, s.side);
    QTransform turn;
    turn.translate(s.centre.x(), s.centre.y());
    turn.rotate(s.degrees);
    pen.fill(turn.map(square));
}

// A finder mark: a black ring of one module, a white ring of one, a black core of three.
void marker(Pen &pen, QPointF centre, double module)
{
    const auto square = [&](double half) {
        return QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    };
    pen.rect(square(3.5 * module));
    pen.rect(square(2.5 * module), Qt::white);
    pen.rect(square(1.5 * module));
}

// Groups of five bars at three periods, finest last, captioned with the bar widths.
void linePairs(Pen &pen, QPointF centre, bool vertical, const double (&barWidths)[3])
{
    const double size = 24.0;
    const double rowHeight = 6.5, rowGap = 2.25;
    QPainterPath bars;
    for (int row = 0; row < 3; ++row) {
        const double w = barWidths[row];
        const double x0 = (size - 9 * w) / 2;
        const double y = row * (rowHeight + rowGap);
        for (int bar = 0; bar < 5; ++bar)
            bars.addRect(x0 + 2 * bar * w, y, w, rowHeight);
    }
    QTransform place;
    place.translate(centre.x() - size / 2, centre.y() - size / 2);
    if (!vertical) {
        place.translate(size, 0);
        place.rotate(90);
    }
    pen.fill(place.map(bars));
    const QString caption = QStringLiteral("%1 \u00b7 %2 \u00b7 %3 mm")
                                .arg(barWidths[0])
                                .arg(barWidths[1])
                                .arg(barWidths[2]);
    pen.text(QRectF(centre.x() - size, centre.y() + size / 2 + 1, 2 * size, 3),
             Qt::AlignHCenter | Qt::AlignTop, caption, 5);
}

// A level line through the star's centre height, with ticks and a taping mark at each end.
void levelLine(Pen &pen, double width, double cy, double gapFrom, double gapTo)
{
    const double margin = 6.0;
    pen.line(margin, cy, gapFrom, cy, 0.5);
    pen.line(gapTo, cy, width - margin, cy, 0.5);
    for (double x = margin; x <= gapFrom; x += 5)
        pen.line(x, cy - 1.5, x, cy + 1.5, 0.25);
    for (double x = width - margin; x >= gapTo; x -= 5)
        pen.line(x, cy - 1.5, x, cy + 1.5, 0.25);
    for (const double x : {margin, width - margin}) {
        QPainterPath arrow;
        const double dir = x < width / 2 ? 1 : -1;
        arrow.moveTo(x, cy - 2.5);
        arrow.lineTo(x + dir * 5, cy - 7.5);
        arrow.lineTo(x - dir * 0, cy - 7.5);
        arrow.closeSubpath();
        pen.fill(arrow);
        const QRectF label = dir > 0 ? QRectF(x, cy + 2.5, 30, 4) : QRectF(x - 30, cy + 2.5, 30, 4);
        pen.text(label, (dir > 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
                 QStringLiteral("TAPE HERE"), 6, true);
    }
    pen.text(QRectF(margin + 8, cy - 7, 40, 4), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("LEVEL LINE"), 6);
}

// Taping marks in the four corners.
void cornerMarks(Pen &pen, double width, double height)
{
    const double in = 6.0, arm = 8.0;
    for (const double x : {in, width - in})
        for (const double y : {in, height - in}) {
            const double dx = x < width / 2 ? 1 : -1, dy = y < height / 2 ? 1 : -1;
            pen.line(x, y, x + dx * arm, y, 0.5);
            pen.line(x, y, x, y + dy * arm, 0.5);
        }
}

// 10 cm with millimetre ticks: measuring it tells whether the sheet was printed at full size.
void ruler(Pen &pen, double x0, double y)
{
    pen.line(x0, y, x0 + 100, y, 0.3);
    for (int mm = 0; mm <= 100; ++mm) {
        const double length = mm % 10 == 0 ? 4.0 : mm % 5 == 0 ? 2.8 : 1.8;
        pen.line(x0 + mm, y, x0 + mm, y + length, 0.15);
        if (mm % 10 == 0)
            pen.text(QRectF(x0 + mm - 4, y + 4.3, 8, 3), Qt::AlignHCenter | Qt::AlignTop,
                     QString::number(mm / 10), 6);
    }
    pen.text(QRectF(x0 + 101.5, y + 1.5, 12, 3), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("cm"),
             6);
}

} // namespace

void SheetPainter::paint(QPainter &painter, const SheetLayout &layout, const QRectF &page)
{
    const QSizeF size = layout.pageMm();
    const double w = size.width(), h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(page.topLeft());
    painter.scale(page.width() / w, page.height() / h);
    painter.fillRect(QRectF(0, 0, w, h), Qt::white);

    Pen pen(painter);
    const QPointF centre = layout.centreMm();
    const double starRadius = layout.starRadiusMm();

    pen.text(QRectF(10, 11, w - 20, 10), Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("Quillmera Auto-Focus Calibration Sheet"), 20, true);
    pen.text(QRectF(10, 22, w - 20, 6), Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("Tape to a wall, level, 1 meter in front of the camera lens; "
                            "point the camera at the centre cross."),
             9);

    const QPointF star = layout.starCentreMm();
    siemensStar(pen, star, starRadius, 24);
    levelLine(pen, w, star.y(), star.x() - starRadius - 9, star.x() + starRadius + 9);
    cornerMarks(pen, w, h);
    crossHair(pen, centre);

    // The band that is measured: the slanted squares, their finder marks and the paper code.
    for (const SheetLayout::SlantedSquare &s : layout.squares())
        slantedSquare(pen, s);
    for (const SheetLayout::Marker &m : layout.markers())
        marker(pen, m.centre, layout.markerModuleMm());
    pen.rect(layout.paperCodeSlotsMm().at(layout.paperCodeSlot()));

    // Bar groups below the band, clear of its regions' paper.
    const double coarse[3] = {2, 1, 0.5};
    const double fine[3] = {1.5, 0.75, 0.4};
    const double barsY = centre.y() + 65;
    linePairs(pen, {centre.x() - 54, barsY}, true, coarse);
    linePairs(pen, {centre.x() - 18, barsY}, false, coarse);
    linePairs(pen, {centre.x() + 18, barsY}, true, fine);
    linePairs(pen, {centre.x() + 54, barsY}, false, fine);

    // Print check.
    const double rulerY = h - 54;
    ruler(pen, centre.x() - 50, rulerY);
    pen.text(QRectF(10, rulerY + 8.5, w - 20, 5), Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("Print at 100 % \u2014 do not fit to page. The ruler above must "
                            "measure exactly 10 cm."),
             8, true);

    // The procedure.
    double y = h - 40;
    QRectF used;
    pen.text(QRectF(15, y, w - 30, 6), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("Calibration procedure"), 10, true, &used);
    y += used.height() + 1;
    for (const char *step : steps) {
        pen.text(QRectF(15, y, w - 30, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                 QString::fromUtf8(step), 8.5, false, &used);
        y += used.height() + 0.8;
    }
    pen.text(QRectF(10, h - 11, w - 20, 4), Qt::AlignRight | Qt::AlignTop,
             QStringLiteral("Quillmera \u00b7 Camera Focus Recalibration Tool \u00b7 %1")
                 .arg(layout.paperName()),
             7);
    painter.restore();
}
