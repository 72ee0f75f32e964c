/*
 * Plots readings over a sliding time window whose right edge is the newest entry. addPoint() and
 * addGap() append to one list, in which a value of 0 marks a gap, and forgetOld() trims its front.
 * paintEvent() derives both scales from that list and the "before" value, then draws the unbroken
 * runs. Times must not go backwards, since the last entry is taken as now.
 */
#include "sharpnessgraph.h"

#include "sharpnessscale.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

const QColor Background(0x1f, 0x1f, 0x1f);
const QColor Grid(0x3a, 0x3a, 0x3a);
const QColor AxisText(0xa0, 0xa0, 0xa0);
const QColor Line(0x6c, 0xb8, 0xf0);

// A round step for about four grid lines up to top.
double gridStep(double top)
{
    // For a top of 0.24 the raw step is 0.06 and the magnitude 0.01; 0.05 is too small, so the
    // step becomes 0.1. The top must be above zero for the logarithm, which the caller's minimum
    // ensures.
    const double raw = top / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * magnitude >= raw)
            return m * magnitude;
    }
    // Reached only if rounding leaves raw just above ten magnitudes.
    return 10 * magnitude;
}

int textWidth(const QFontMetrics &metrics, const QString &text)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 11, 0)
    return metrics.horizontalAdvance(text);
#else
    return metrics.width(text);
#endif
}

} // namespace

SharpnessGraph::SharpnessGraph(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SharpnessGraph::setSpan(double seconds)
{
    // The lower limit also keeps the time scale in paintEvent() from dividing by zero.
    m_span = std::max(10.0, seconds);
    forgetOld();
    update();
}

void SharpnessGraph::addPoint(double time, double mtf50, double uncertainty)
{
    // A reading of zero, below zero or NaN fails the comparison and is stored as a gap.
    m_points.append({time, mtf50 > 0 ? mtf50 : 0.0, std::max(0.0, uncertainty)});
    forgetOld();
    update();
}

void SharpnessGraph::addGap(double time)
{
    // One gap entry is enough to break the line, so repeated ones are not stored.
    if (!m_points.isEmpty() && m_points.last().value == 0)
        return;
    m_points.append({time, 0.0, 0.0});
    forgetOld();
    update();
}

void SharpnessGraph::setBefore(double mtf50)
{
    m_before = mtf50 > 0 ? mtf50 : 0.0;
    update();
}

void SharpnessGraph::clear()
{
    m_points.clear();
    update();
}

int SharpnessGraph::pointCount() const
{
    return int(std::count_if(m_points.begin(), m_points.end(),
                             [](const Point &p) { return p.value > 0; }));
}

QSize SharpnessGraph::sizeHint() const
{
    return QSize(280, 160);
}

QSize SharpnessGraph::minimumSizeHint() const
{
    return QSize(200, 110);
}

void SharpnessGraph::forgetOld()
{
    if (m_points.isEmpty())
        return;
    // One point older than the span stays, so the line reaches the left edge.
    const double from = m_points.last().time - m_span;
    // Looks one entry ahead: with a span of 300, a last time of 400 and entries at 98, 99 and 101,
    // the limit is 100; 98 goes and 99 stays.
    int first = 0;
    while (first + 1 < m_points.size() && m_points.at(first + 1).time < from)
        ++first;
    if (first > 0)
        m_points.remove(0, first);
}

void SharpnessGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);

    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const QRectF plot = QRectF(rect()).adjusted(textWidth(metrics, QStringLiteral("0.00")) + 12, 10,
                                                -10, -(metrics.height() + 8));
    // Too small for a readable plot, so only the background is shown.
    if (plot.width() < 20 || plot.height() < 20)
        return;

    // The scale: from zero to above the highest reading, so two figures compare by height.
    double top = std::max(SharpnessScale::SharpFrom * 1.2, m_before * 1.15);
    for (const Point &p : qAsConst(m_points))
        top = std::max(top, (p.value + p.uncertainty) * 1.15);
    const double step = gridStep(top);
    // Rounds up to a whole step, so 0.24 with a step of 0.1 becomes 0.3. The small subtraction
    // keeps a ratio a hair above a whole number from adding an empty step.
    top = std::ceil(top / step - 1e-9) * step;

    const double now = m_points.isEmpty() ? 0 : m_points.last().time;
    // A young graph shows whole minutes up to the span, so its first seconds are not a dot.
    const double first = m_points.isEmpty() ? now : m_points.first().time;
    // 20 seconds of data show as 60 and 75 as 120, but never more than the span.
    const double shown = std::min(m_span, std::max(60.0, std::ceil((now - first) / 60.0) * 60.0));
    auto x = [&](double t) { return plot.right() - (now - t) / shown * plot.width(); };
    auto y = [&](double v) { return plot.bottom() - v / top * plot.height(); };

    painter.setPen(QPen(Grid, 1));
    // The step is summed in floating point; the tolerance keeps the top line from being lost to
    // rounding.
    for (double v = 0; v <= top + 1e-9; v += step) {
        // The half pixel puts a one pixel line on pixel centres, so antialiasing does not smear it
        // over two rows.
        const double yy = std::round(y(v)) + 0.5;
        painter.setPen(QPen(Grid, 1));
        painter.drawLine(QPointF(plot.left(), yy), QPointF(plot.right(), yy));
        painter.setPen(AxisText);
        painter.drawText(QRectF(0, yy - 8, plot.left() - 5, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v, 'f', step < 0.1 ? 2 : 1));
    }
    // Minutes back from now along the bottom, as many as fit without touching.
    painter.setPen(AxisText);
    const int minutes = int(shown / 60);
    const double perMinute = plot.width() / (shown / 60);
    const double labelWidth = textWidth(metrics, tr("-%1 min").arg(minutes)) + 16;
    int every = 1;
    // With 50 pixels a minute and labels needing 56, every becomes 2 and the labels are now, -2
    // and -4 for a five minute graph. If nothing fits, 60 remains.
    for (const int step : {1, 2, 5, 10, 15, 30, 60}) {
        every = step;
        if (step * perMinute >= labelWidth)
            break;
    }
    for (int m = 0; m <= minutes; m += every) {
        const double xx = x(now - m * 60.0);
        const QString text = m == 0 ? tr("now") : tr("-%1 min").arg(m);
        const double w = textWidth(metrics, text);
        // Keeps the outermost labels inside the plot instead of centred on their time.
        const double left = std::min(std::max(xx - w / 2, plot.left()), plot.right() - w);
        painter.drawText(QPointF(left, plot.bottom() + metrics.ascent() + 5), text);
    }

    painter.save();
    // The entry kept from before the span lies left of the plot, so its line has to be cut at the
    // edge.
    painter.setClipRect(plot);
    // The line and its band, broken at every gap.
    QVector<QVector<Point>> runs(1);
    // A gap opens a new run only after a filled one, so leading gaps add nothing; a trailing gap
    // leaves an empty run, skipped below.
    for (const Point &p : qAsConst(m_points)) {
        if (p.value > 0)
            runs.last().append(p);
        else if (!runs.last().isEmpty())
            runs.append(QVector<Point>());
    }
    for (const QVector<Point> &run : qAsConst(runs)) {
        if (run.isEmpty())
            continue;
        QPolygonF band;
        QPolygonF line;
        for (const Point &p : run) {
            line << QPointF(x(p.time), y(p.value));
            band << QPointF(x(p.time), y(p.value + p.uncertainty));
        }
        // The upper edge was added left to right; adding the lower edge right to left closes the
        // band into one polygon. Its lower side stops at zero.
        for (int i = run.size() - 1; i >= 0; --i)
            band << QPointF(x(run.at(i).time),
                            y(std::max(0.0, run.at(i).value - run.at(i).uncertainty)));
        QColor bandColour = Line;
        bandColour.setAlpha(60);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bandColour);
        painter.drawPolygon(band);
        painter.setPen(QPen(Line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // A polyline needs two points, so a lone reading is drawn as a dot.
        if (line.size() == 1)
            painter.drawPoint(line.first());
        else
            painter.drawPolyline(line);
    }
    if (m_before > 0) {
        QPen dashed(QColor(0xff, 0xff, 0xff, 200), 1.5, Qt::DashLine);
        painter.setPen(dashed);
        const double yy = y(m_before);
        painter.drawLine(QPointF(plot.left(), yy), QPointF(plot.right(), yy));
        painter.drawText(QPointF(plot.left() + 4, yy - 4), tr("before"));
    }
    painter.restore();
}
