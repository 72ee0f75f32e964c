/*
 * Draws a picture scaled to fit the widget, with coloured outlines, a legend and an optional
 * notice on top. The setters store their data and schedule a repaint, and paintEvent() draws that
 * state in layers, placed by pictureRect(). paintEdges() works on a given painter and target, so
 * snapshot() can put the same outlines on a full-size copy of the picture.
 */
#include "pictureview.h"

#include "sharpnessscale.h"

#include <QPainter>
#include <QPainterPath>

PictureView::PictureView(QWidget *parent)
    : QWidget(parent)
{
    // Qt does not clear the background of an opaque widget, so paintEvent() must cover every
    // pixel; its black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PictureView::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void PictureView::setEdges(const QVector<QPolygonF> &outlines, const QVector<double> &mtf50)
{
    m_outlines = outlines;
    m_mtf50 = mtf50;
    update();
}

void PictureView::setNotice(const QString &text)
{
    if (text == m_notice)
        return;
    m_notice = text;
    update();
}

void PictureView::clear()
{
    // The notice is kept, so a text explaining the missing picture can stay on screen.
    m_picture = QImage();
    m_outlines.clear();
    m_mtf50.clear();
    update();
}

QRectF PictureView::pictureRect() const
{
    // Without a picture there is no aspect ratio to keep, so the whole widget is returned.
    if (m_picture.isNull())
        return QRectF(rect());
    QSizeF size = m_picture.size();
    // The largest size that fits, centred below: a 1920x1080 picture in an 800x600 widget becomes
    // 800x450 with 75 pixels free above and below.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QSize PictureView::sizeHint() const
{
    return QSize(640, 360);
}

QSize PictureView::minimumSizeHint() const
{
    return QSize(240, 135);
}

void PictureView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF target = pictureRect();
    if (!m_picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_picture);

        paintEdges(painter, target, m_picture.size(), m_outlines, m_mtf50, font());
        if (!m_outlines.isEmpty())
            paintLegend(painter);
    }

    if (!m_notice.isEmpty()) {
        QFont big = font();
        big.setPixelSize(18);
        painter.setFont(big);
        const QFontMetrics metrics(big);
        const QSize textSize = metrics.size(0, m_notice);
        // Leaves 18 pixels on either side of the text and 10 above and below it.
        QRectF box(0, 0, textSize.width() + 36, textSize.height() + 20);
        box.moveCenter(QRectF(rect()).center());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xff, 0xff, 0xff, 40), 1));
        painter.setBrush(QColor(0x1f, 0x1f, 0x1f, 220));
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, m_notice);
    }
}

void PictureView::paintEdges(QPainter &painter, const QRectF &target, const QSize &pictureSize,
                             const QVector<QPolygonF> &outlines, const QVector<double> &mtf50s,
                             const QFont &font)
{
    // Pen, brush, font and hints change below; the save and restore keep them from leaking into
    // what the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One factor serves both axes because the target keeps the picture's proportions. A 1920 pixel
    // wide picture in an 800 pixel target gives about 0.417, so x = 960 lands 400 pixels right of
    // the target's left edge. For a snapshot the factor is 1.
    const double scale = target.width() / pictureSize.width();
    QTransform toWidget;
    // QTransform applies the last added step to a point first, so points are scaled and then
    // shifted. In the other order the offset would be scaled too.
    toWidget.translate(target.left(), target.top());
    toWidget.scale(scale, scale);
    QFont small = font;
    small.setPixelSize(11);
    small.setBold(true);
    painter.setFont(small);
    for (int i = 0; i < outlines.size(); ++i) {
        // An outline without a matching reading counts as 0, which gives it the grey of
        // Grade::None and no tag.
        const double mtf50 = i < mtf50s.size() ? mtf50s.at(i) : 0.0;
        const QColor colour = SharpnessScale::colour(mtf50);
        const QPolygonF outline = toWidget.map(outlines.at(i));
        // A dark rim under the colour keeps the outline visible on the sheet's white.
        painter.setPen(QPen(QColor(0, 0, 0, 140), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(outline);
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolygon(outline);
        // The reading beside a region large enough on screen to carry it.
        const QRectF box = outline.boundingRect();
        // The tag is 34 pixels wide, so it is drawn only where the region is at least as wide; it
        // sits just above the region's top edge.
        if (mtf50 > 0 && box.width() >= 34 && box.height() >= 18) {
            const QString text = QString::number(mtf50, 'f', 2);
            const QRectF tag(box.left(), box.top() - 16, 34, 15);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRoundedRect(tag, 3, 3);
            painter.setPen(QColor(0x11, 0x11, 0x11));
            painter.drawText(tag, Qt::AlignCenter, text);
        }
    }
    painter.restore();
}

QImage PictureView::snapshot(const QImage &picture, const QVector<QPolygonF> &outlines,
                             const QVector<double> &mtf50)
{
    if (picture.isNull())
        return QImage();
    // QPainter cannot paint on indexed images, hence the conversion. The caller's picture stays
    // untouched, as QImage detaches before it is written to.
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    // The target equals the picture's own rectangle, so outlines are not scaled; with no widget at
    // hand, the application's default font is used.
    paintEdges(painter, QRectF(image.rect()), picture.size(), outlines, mtf50, QFont());
    return image;
}

void PictureView::paintLegend(QPainter &painter)
{
    // What the outline colours mean, in the picture's lower left corner.
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    using Grade = SharpnessScale::Grade;
    const struct
    {
        Grade grade;
        QString text;
    } entries[] = {
        {Grade::Soft, tr("soft < %1").arg(SharpnessScale::FairFrom, 0, 'f', 2)},
        {Grade::Fair, tr("fair")},
        {Grade::Sharp,
         tr("sharp \u2265 %1 cycles/pixel").arg(SharpnessScale::SharpFrom, 0, 'f', 2)},
    };
    const int swatch = 9, gap = 6, pad = 8;
    // This sum must match the drawing loop below: each entry takes the swatch, 4 pixels, the text
    // plus 4, and the gap. The last entry needs no trailing gap and 4, so they come off again
    // before the right padding.
    int width = pad;
    for (const auto &entry : entries)
        width += swatch + 4 + metrics.boundingRect(entry.text).width() + gap + 4;
    width += pad - gap - 4;
    // In the letterbox below the picture where there is room, else over its corner.
    const QRectF picture = pictureRect();
    const double h = metrics.height() + 8;
    // With a text height of 13, h is 21 and the letterbox needs 33 pixels. A picture ending at 525
    // in a 600 pixel high widget leaves 75, so the box ends at 592; with less than 33 it ends 8
    // pixels above the picture's lower edge.
    const double bottom =
        height() - picture.bottom() >= h + 12 ? height() - 8 : picture.bottom() - 8;
    const QRectF box(picture.left() + 8, bottom - h, width, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x1f, 0x1f, 200));
    painter.drawRoundedRect(box, 4, 4);
    double x = box.left() + pad;
    for (const auto &entry : entries) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(SharpnessScale::colour(entry.grade));
        painter.drawRoundedRect(QRectF(x, box.center().y() - swatch / 2.0, swatch, swatch), 2, 2);
        x += swatch + 4;
        painter.setPen(QColor(0xe0, 0xe0, 0xe0));
        const int w = metrics.boundingRect(entry.text).width() + 4;
        painter.drawText(QRectF(x, box.top(), w, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         entry.text);
        x += w + gap;
    }
    painter.restore();
}
