#include "picturerenderer.h"

#include "cameramodel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The chart is drawn at twice the frame size; at wide the frame shows all of it.
constexpr int ChartScale = 2;
// Wall around the chart, as a fraction of the chart's width on each side.
constexpr double WallMargin = 0.25;
// Field of view at wide, degrees, and VISCA pan-tilt units per degree.
constexpr double WideFovDegrees = 60.0;
constexpr double UnitsPerDegree = 14.4;

const QColor Wall(58, 54, 50);

} // namespace

PictureRenderer::PictureRenderer(QSize size, const CameraModel *model)
    : m_size(size)
    , m_model(model)
    , m_view(size, QImage::Format_RGB32)
{
    drawChart();
}

double PictureRenderer::magnification(int zoomPosition)
{
    const double t = double(zoomPosition - CameraModel::ZoomWide) /
                     (CameraModel::ZoomTele - CameraModel::ZoomWide);
    return std::pow(MaxZoom, std::clamp(t, 0.0, 1.0));
}

void PictureRenderer::drawChart()
{
    const int cw = m_size.width() * ChartScale, ch = m_size.height() * ChartScale;
    const int margin = int(cw * WallMargin);
    m_chart = QImage(cw + 2 * margin, ch + 2 * margin, QImage::Format_RGB32);
    m_chart.fill(Wall);
    QPainter p(&m_chart);
    p.setRenderHint(QPainter::Antialiasing);

    // Bricks on the wall, so pan-tilt beyond the chart still shows motion.
    p.setPen(QPen(Wall.darker(130), 3));
    const int brickW = cw / 16, brickH = brickW / 3;
    for (int y = 0, row = 0; y < m_chart.height(); y += brickH, ++row) {
        p.drawLine(0, y, m_chart.width(), y);
        for (int x = (row % 2) * brickW / 2; x < m_chart.width(); x += brickW)
            p.drawLine(x, y, x, y + brickH);
    }

    p.translate(margin, margin);
    const QRect chart(0, 0, cw, ch);
    p.fillRect(chart, QColor(128, 128, 128));

    // Grid with numbered cells: zooming in brings their numbers into view.
    const int cell = ch / 12;
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(std::max(6, cell / 7));
    p.setFont(small);
    for (int gy = 0; gy * cell < ch; ++gy) {
        for (int gx = 0; gx * cell < cw; ++gx) {
            const QRect r(gx * cell, gy * cell, cell, cell);
            p.fillRect(r, (gx + gy) % 2 ? QColor(118, 118, 118) : QColor(138, 138, 138));
            p.setPen(QColor(200, 200, 200));
            p.drawText(r.adjusted(cell / 20, cell / 20, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("%1%2").arg(QChar('A' + gy % 26)).arg(gx + 1));
        }
    }
    p.setPen(QPen(QColor(230, 230, 230), 2));
    for (int x = 0; x <= cw; x += cell)
        p.drawLine(x, 0, x, ch);
    for (int y = 0; y <= ch; y += cell)
        p.drawLine(0, y, cw, y);

    // Colour bars across the top and a grey ramp across the bottom.
    static const QColor bars[] = {Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                                  Qt::magenta, Qt::red,    Qt::blue, Qt::black};
    const int barW = cw / 8;
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRect(i * barW, cell, barW, cell), bars[i]);
    QLinearGradient ramp(0, 0, cw, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    p.fillRect(QRect(0, ch - 2 * cell, cw, cell), ramp);

    // A Siemens star in the middle: its centre shows every step of zoom and focus.
    const QPointF centre(cw / 2.0, ch / 2.0);
    const double radius = ch * 0.26;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(Qt::black);
    constexpr int Spokes = 36;
    for (int i = 0; i < Spokes; ++i) {
        const double a0 = 2 * M_PI * i / Spokes, a1 = 2 * M_PI * (i + 0.5) / Spokes;
        QPainterPath wedge(centre);
        wedge.lineTo(centre + radius * QPointF(std::cos(a0), std::sin(a0)));
        wedge.lineTo(centre + radius * QPointF(std::cos(a1), std::sin(a1)));
        wedge.closeSubpath();
        p.drawPath(wedge);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 60, 60), 4));
    p.drawEllipse(centre, radius, radius);
    p.drawEllipse(centre, radius / 3, radius / 3);
    p.drawLine(centre - QPointF(radius * 1.2, 0), centre + QPointF(radius * 1.2, 0));
    p.drawLine(centre - QPointF(0, radius * 1.2), centre + QPointF(0, radius * 1.2));

    // Circles in the corners, to check the aspect ratio.
    p.setPen(QPen(Qt::white, 6));
    const double cr = ch * 0.12;
    for (const QPointF c : {QPointF(cr * 1.5, ch / 2.0), QPointF(cw - cr * 1.5, ch / 2.0),
                            QPointF(cw * 0.25, ch * 0.72), QPointF(cw * 0.75, ch * 0.72)})
        p.drawEllipse(c, cr, cr);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(cell / 2);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QRect(0, ch - 3 * cell, cw, cell), Qt::AlignCenter,
               QStringLiteral("QUILLMERA CALIBRATION CHART"));
    p.end();
}

void PictureRenderer::updateView()
{
    const int zoom = m_model->zoomPosition(), pan = m_model->pan(), tilt = m_model->tilt();
    if (zoom == m_viewZoom && pan == m_viewPan && tilt == m_viewTilt)
        return;
    m_viewZoom = zoom;
    m_viewPan = pan;
    m_viewTilt = tilt;

    const double cw = m_size.width() * ChartScale;
    const double margin = cw * WallMargin;
    const double pxPerDegree = cw / WideFovDegrees;
    // Where the view's centre lies in m_chart, and how many chart pixels one frame pixel spans.
    const QPointF centre(margin + cw / 2 + pan / UnitsPerDegree * pxPerDegree,
                         margin + m_size.height() * ChartScale / 2.0 -
                             tilt / UnitsPerDegree * pxPerDegree);
    const double scale = magnification(zoom) / ChartScale; // frame px per chart px

    m_view.fill(Wall);
    QPainter p(&m_view);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(m_size.width() / 2.0, m_size.height() / 2.0);
    p.scale(scale, scale);
    p.translate(-centre);
    p.drawImage(QPointF(0, 0), m_chart);
}

void PictureRenderer::render(QImage &target, qint64 frameNumber)
{
    if (!m_model->powered()) {
        target.fill(Qt::black);
    } else {
        updateView();
        if (target.bytesPerLine() == m_view.bytesPerLine())
            std::memcpy(target.bits(), m_view.constBits(), size_t(m_view.sizeInBytes()));
        else
            QPainter(&target).drawImage(0, 0, m_view);
    }
    drawOverlay(target, frameNumber);
}

void PictureRenderer::drawOverlay(QImage &target, qint64 frameNumber)
{
    const int w = m_size.width(), h = m_size.height();
    const int unit = std::max(8, h / 24);
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(unit);
    font.setBold(true);
    p.setFont(font);
    const QColor panel(0, 0, 0, 160);

    // Clock and frame number, top right: the picture is live when they run.
    const QString clock = QStringLiteral("%1  #%2")
                              .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")))
                              .arg(frameNumber, 6, 10, QLatin1Char('0'));
    const QRect clockRect(w - unit * 15, unit / 2, unit * 15 - unit / 2, unit * 3 / 2);
    p.fillRect(clockRect, panel);
    p.setPen(Qt::white);
    p.drawText(clockRect, Qt::AlignCenter, clock);

    if (!m_model->powered()) {
        p.setPen(QColor(160, 160, 160));
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("STANDBY"));
        return;
    }

    // Zoom level, top left: a bar from wide to tele and the position in numbers.
    const int zoom = m_model->zoomPosition();
    const double mag = magnification(zoom);
    const QRect zoomRect(unit / 2, unit / 2, unit * 16, unit * 3);
    p.fillRect(zoomRect, panel);
    const int dir = m_model->zoomDirection();
    if (dir) {
        // A frame round the picture while the zoom runs: seen from the first picture after the
        // command, before the zoom itself has moved much.
        const int border = std::max(2, unit / 3);
        p.setPen(QPen(QColor(255, 200, 0), border, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(border / 2.0, border / 2.0, w - border, h - border));
        p.setPen(Qt::white);
    }
    const QString moving = dir > 0   ? QStringLiteral(" IN >>")
                           : dir < 0 ? QStringLiteral(" << OUT")
                                     : QString();
    p.drawText(zoomRect.adjusted(unit / 2, unit / 4, 0, -unit * 3 / 2),
               Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("ZOOM %1x%2").arg(mag, 0, 'f', 1).arg(moving));
    const QRect bar(zoomRect.left() + unit / 2, zoomRect.top() + unit * 2, zoomRect.width() - unit,
                    unit / 2);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar);
    const double t = double(zoom) / CameraModel::ZoomTele;
    p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * t, bar.height()),
               dir ? QColor(255, 200, 0) : QColor(0, 200, 255));
    QFont smallFont = font;
    smallFont.setPixelSize(unit * 2 / 3);
    smallFont.setBold(false);
    p.setFont(smallFont);
    p.setPen(Qt::white);
    p.drawText(QRect(bar.left(), zoomRect.top() + unit * 5 / 4, bar.width(), unit * 3 / 4),
               Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("0x") +
                   QString::number(zoom, 16).rightJustified(4, QLatin1Char('0')).toUpper());

    // Pan-tilt, bottom left.
    const QRect ptRect(unit / 2, h - unit * 2, unit * 16, unit * 3 / 2);
    p.fillRect(ptRect, panel);
    p.drawText(ptRect, Qt::AlignCenter,
               m_model->atHome()
                   ? QStringLiteral("PAN-TILT AT HOME")
                   : QStringLiteral("PAN %1  TILT %2").arg(m_model->pan()).arg(m_model->tilt()));

    // Big notices in the middle.
    QFont big = font;
    big.setPixelSize(unit * 3);
    p.setFont(big);
    const qint64 sinceHome = m_model->msSinceHome();
    if (sinceHome >= 0 && sinceHome < 2000) {
        const QRect r(w / 2 - unit * 6, h - unit * 7, unit * 12, unit * 4);
        p.fillRect(r, QColor(0, 120, 0, 200));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("HOME"));
    }
    if (m_model->calibrating()) {
        const QRect r(w / 2 - unit * 12, h / 2 - unit * 3, unit * 24, unit * 6);
        p.fillRect(r, QColor(160, 0, 0, 210));
        p.setPen(Qt::white);
        p.drawText(r.adjusted(0, 0, 0, -unit * 2), Qt::AlignCenter, QStringLiteral("CALIBRATING"));
        const QRect progress(r.left() + unit, r.bottom() - unit * 2, r.width() - 2 * unit, unit);
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(progress);
        p.fillRect(QRectF(progress.left(), progress.top(),
                          progress.width() * m_model->calibrationProgress(), progress.height()),
                   Qt::white);
    }
}
