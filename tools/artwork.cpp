/*
 * Draws the program's pictures with QPainter and writes the two icons as SVG text too. Shapes are
 * filled outlines on small design grids, and the painter is scaled to the size asked for, so the
 * numbers hold at any size. Button glyphs pass through glyphPath() and are cut out of three tiles;
 * the wordmark is assembled by Lettering; both icons take their measures from the Icon constants.
 * Each icon's raster and SVG functions repeat the same geometry and order of layers, so a change
 * to one needs the same change in the other.
 */
#include "artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegularExpression>
#include <QtMath>
#include <cmath>

namespace {

// The theme's button greys: normal, hover, pressed.
const QColor tileColours[] = {QColor(0x80, 0x80, 0x80), QColor(0xc9, 0xc9, 0xc9),
                              QColor(0x47, 0x47, 0x47)};
const double cornerRadius = 4.0;
// One stroke weight for every glyph; the magnifier's handle is heavier, as a handle is.
const double strokeWidth = 3.0;
const double handleWidth = 4.5;

// Turns a centre line into the outline of a stroke, half the width on either side, so that glyphs
// and letters become areas that can be merged, filled and scaled as one path.
QPainterPath stroked(const QPainterPath &centreLine, double width, Qt::PenCapStyle cap,
                     Qt::PenJoinStyle join = Qt::RoundJoin)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(centreLine);
}

// The list must hold at least one point, as the first is read before the loop. The path stays
// open.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    return path;
}

// An outline house: roof, walls standing on a floor line, and a door.
QPainterPath houseGlyph()
{
    QPainterPath glyph;
    // Roof and walls overlap, and so do door and floor. Under the default odd-even rule an area
    // covered twice would count as empty.
    glyph.setFillRule(Qt::WindingFill);
    glyph.addPath(
        stroked(polyline({{10.5, 21.5}, {22.0, 10.0}, {33.5, 21.5}}), strokeWidth, Qt::RoundCap));
    glyph.addPath(stroked(polyline({{14.5, 19.0}, {14.5, 33.5}, {29.5, 33.5}, {29.5, 19.0}}),
                          strokeWidth, Qt::RoundCap));
    // The door is solid and centred on the tile: 19.5 + 5 / 2 = 22, half of 44. Its foot at 33.5
    // lies on the floor's centre line, so the two join without a gap.
    glyph.addRect(QRectF(19.5, 25.0, 5.0, 8.5));
    return glyph.simplified();
}

// A magnifier ring with a handle to the lower right; the sign sits in the ring.
QPainterPath magnifierGlyph(bool withPlus)
{
    const QPointF centre(20.0, 20.0);
    const double radius = 8.5;
    // Multiplying an offset of (d, d) by this gives a point at distance d from the centre along
    // the 45-degree line.
    const double diagonal = 1.0 / std::sqrt(2.0);

    QPainterPath ring;
    ring.addEllipse(centre, radius, radius);
    QPainterPath glyph = stroked(ring, strokeWidth, Qt::FlatCap);
    glyph.setFillRule(Qt::WindingFill);
    // The handle starts on the ring's centre line, so that they overlap, and ends 17 units from
    // the centre, at about (32, 32).
    glyph.addPath(stroked(polyline({centre + QPointF(radius, radius) * diagonal,
                                    centre + QPointF(17.0, 17.0) * diagonal}),
                          handleWidth, Qt::RoundCap));

    // The ring's inner edge is at 8.5 - 1.5 = 7, so arms of 4 leave 3 units clear around the sign.
    const double arm = 4.0;
    glyph.addPath(stroked(polyline({centre - QPointF(arm, 0), centre + QPointF(arm, 0)}),
                          strokeWidth, Qt::FlatCap));
    if (withPlus)
        glyph.addPath(stroked(polyline({centre - QPointF(0, arm), centre + QPointF(0, arm)}),
                              strokeWidth, Qt::FlatCap));
    return glyph.simplified();
}

QPainterPath glyphPath(Artwork::Glyph glyph)
{
    switch (glyph) {
    case Artwork::Glyph::Home:
        return houseGlyph();
    case Artwork::Glyph::Plus:
        return magnifierGlyph(true);
    case Artwork::Glyph::Minus:
        return magnifierGlyph(false);
    }
    // Reached only by a value outside the enum; the empty path then cuts nothing and the tiles
    // stay plain.
    return {};
}

// Lower-case letters of a geometric sans, built from strokes of one weight on a grid whose
// baseline is y = 58 and whose x-height is 30; each returns its outline and advances x.
class Lettering
{
public:
    // Letters are added to outline while x moves to the right. Neither is reset, so one object
    // serves for one word; a second call would go on after the first.
    QPainterPath word(const QString &letters)
    {
        outline.setFillRule(Qt::WindingFill);
        for (QChar c : letters) {
            switch (c.unicode()) {
            case 'Q':
                capitalQ();
                break;
            case 'u':
                u();
                break;
            case 'i':
                i();
                break;
            case 'l':
                l();
                break;
            case 'm':
                m();
                break;
            case 'e':
                e();
                break;
            case 'r':
                r();
                break;
            case 'a':
                a();
                break;
            default:
                // A character without a drawing leaves a blank 20 units wide.
                x += 20;
                break;
            }
            // The gap after the last letter does no harm, as it adds nothing to the outline and so
            // not to its bounds.
            x += gap;
        }
        return outline.simplified();
    }

private:
    static constexpr double weight = 8.0;
    static constexpr double half = weight / 2;
    static constexpr double gap = 7.0;
    static constexpr double baseline = 58.0;
    static constexpr double xHeight = 28.0; // top of the x-height band
    static constexpr double ascender = 12.0;
    static constexpr double bowl = 11.0; // centre-line radius of round letters
    // Puts the round letters exactly in the x-height band: the outer radius is 11 + 4 = 15, so
    // they reach from 43 - 15 = 28 down to 43 + 15 = 58.
    static constexpr double bowlY = 43.0;

    // Flat caps end a stroke exactly at its last point, so a stem drawn to the baseline stops
    // there and not half a stroke below it.
    void add(const QPainterPath &centreLine, Qt::PenCapStyle cap = Qt::FlatCap)
    {
        outline.addPath(stroked(centreLine, weight, cap));
    }
    void stem(double cx, double top, double bottom) { add(polyline({{cx, top}, {cx, bottom}})); }
    // Centre-line arc of a circle, angles in degrees counter-clockwise from 3 o'clock.
    static QPainterPath arc(QPointF centre, double radius, double start, double sweep)
    {
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        QPainterPath path;
        // Without this move arcTo() would first draw a line from the path's origin to the start of
        // the arc.
        path.arcMoveTo(box, start);
        path.arcTo(box, start, sweep);
        return path;
    }

    // The ring's outer radius is 19 + 4 = 23 around y = 35, so it spans 12 to 58, from ascender to
    // baseline. The tail crosses it to the lower right; its corners end near 45.8 across and 57.8
    // down, inside the letter's width of 46 and above the baseline.
    void capitalQ()
    {
        const double radius = 23.0 - half;
        const QPointF centre(x + 23.0, 35.0);
        QPainterPath ring;
        ring.addEllipse(centre, radius, radius);
        add(ring);
        add(polyline({centre + QPointF(7, 7), centre + QPointF(20, 20)}));
        x += 46;
    }
    void u()
    {
        QPainterPath path;
        path.moveTo(x + half, xHeight);
        path.lineTo(x + half, bowlY);
        // From 9 o'clock through the bottom to 3 o'clock, where the right stem takes over. The
        // rectangle's left side is the left stem's centre line, so the path goes on without a
        // step.
        path.arcTo(QRectF(x + half, bowlY - bowl, 2 * bowl, 2 * bowl), 180, 180);
        add(path);
        stem(x + half + 2 * bowl, xHeight, baseline);
        x += 2 * bowl + weight;
    }
    void i()
    {
        stem(x + half, xHeight, baseline);
        // The dot spans 12.5 to 22.5 in height and is 10 wide, one unit more than the stem on
        // either side.
        outline.addEllipse(QPointF(x + half, xHeight - 10.5), 5.0, 5.0);
        x += weight;
    }
    void l()
    {
        stem(x + half, ascender, baseline);
        x += weight;
    }
    void m()
    {
        const double hump = 9.0;
        // Centre height of the humps: 28 + 4 + 9 = 41 puts their outer edge at the top of the
        // x-height band.
        const double top = xHeight + half + hump;
        stem(x + half, xHeight, baseline);
        for (int n = 0; n < 2; ++n) {
            const double left = x + half + n * 2 * hump;
            // The negative sweep runs clockwise over the top, and the line then drops to the
            // baseline as the next stem. Stems end up at x + 4, x + 22 and x + 40, which makes the
            // letter 44 wide.
            QPainterPath path = arc({left + hump, top}, hump, 180, -180);
            path.lineTo(left + 2 * hump, baseline);
            add(path);
        }
        x += 4 * hump + weight;
    }
    void e()
    {
        const QPointF centre(x + half + bowl, bowlY);
        // 310 degrees leave an opening of 50 at the lower right, below the bar.
        add(arc(centre, bowl, 0, 310));
        // The bar runs on by half a stroke to the outer edge, x + 30, and so covers the flat start
        // of the arc at 3 o'clock.
        add(polyline({{x + half, bowlY}, {x + half + 2 * bowl + half, bowlY}}));
        x += 2 * bowl + weight;
    }
    void r()
    {
        stem(x + half, xHeight, baseline);
        // Clockwise from the stem to 180 - 115 = 65 degrees, so the arm stops short of turning
        // down.
        add(arc({x + half + bowl, bowlY - 2}, bowl, 180, -115));
        x += bowl + weight + 1;
    }
    void a()
    {
        QPainterPath ring;
        ring.addEllipse(QPointF(x + half + bowl, bowlY), bowl, bowl);
        add(ring);
        // The stem runs down the ring's rightmost point, so that the bowl and stem merge.
        stem(x + half + 2 * bowl, xHeight, baseline);
        x += 2 * bowl + weight;
    }

    QPainterPath outline;
    double x = 0;
};

// A new QImage holds undefined pixels, so the fill is needed before anything is blended into it.
QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage Artwork::buttonStrip(Glyph glyph, int tileSize)
{
    QImage strip = transparentImage(tileSize, 3 * tileSize);
    const QPainterPath cutOut = glyphPath(glyph);
    // 44 pixels give a scale of 1, 66 give 1.5; designSize is a double, so nothing is rounded.
    const double scale = tileSize / designSize;

    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int tile = 0; tile < 3; ++tile) {
        painter.save();
        // Moved before scaling, so the offset counts in pixels: with 66-pixel tiles the third
        // starts at 132. restore() undoes both for the next tile.
        painter.translate(0, tile * tileSize);
        painter.scale(scale, scale);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(tileColours[tile]);
        painter.drawRoundedRect(QRectF(0, 0, designSize, designSize), cornerRadius, cornerRadius);
        // Punch the glyph out so the window's background shows through it.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Only the brush's opacity matters in this mode, not its colour; full opacity removes the
        // tile completely.
        painter.setBrush(Qt::black);
        painter.drawPath(cutOut);
        painter.restore();
    }
    painter.end();
    return strip.convertToFormat(QImage::Format_ARGB32);
}

QImage Artwork::wordmark()
{
    QImage image = transparentImage(512, 71);
    QPainterPath word = Lettering().word(QStringLiteral("Quillmera"));
    const QRectF bounds = word.boundingRect();
    // The letters reach from 12 to 58, 46 units, so the scale is about 1.22 and the word 56 pixels
    // high, with 7.5 free above and below in the 71.
    const double scale = 56.0 / bounds.height();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The transforms act on the path in reverse order: its centre goes to the origin, is scaled
    // there, then moves to the middle of the image.
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x6c, 0xb8, 0xf0));
    painter.drawPath(word);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

namespace {

// The icon on its 32-unit design grid: the theme's dark face with a grey rim, so that it stands
// out on dark desktops too, and a small focus star inside a lens ring in the wordmark's blue.
namespace Icon {
const double grid = 32;
const QColor rim(0x80, 0x80, 0x80), face(0x33, 0x33, 0x33);
const QColor starLight(0xf0, 0xf0, 0xf0), starDark(0x1a, 0x1a, 0x1a);
const QColor ring(0x6c, 0xb8, 0xf0);
const QPointF centre(16, 16);
// The ring's inner edge is at 12 - 1.25 = 10.75, which leaves a thin line of the face around the
// star's 10.5.
const double starRadius = 10.5, ringRadius = 12, ringWidth = 2.5;
const int spokes = 8;
} // namespace Icon

// Four decimals, then trailing zeros dropped: 10.5000 becomes 10.5 and 16.0000 becomes 16. The
// decimal point is always written first, so the zero of a whole 10 is kept.
QString svgNumber(double v)
{
    return QString::number(v, 'f', 4).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// What both icons' SVG share: the rimmed tile and the star's light disc, then the lens ring.
QString iconSvgStart()
{
    using namespace Icon;
    const auto n = svgNumber;
    QString svg;
    svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" "
                          "height=\"32\" viewBox=\"0 0 32 32\">\n");
    svg += QStringLiteral("  <rect width=\"32\" height=\"32\" rx=\"6\" fill=\"%1\"/>\n")
               .arg(rim.name());
    svg += QStringLiteral("  <rect x=\"1\" y=\"1\" width=\"30\" height=\"30\" rx=\"5\" "
                          "fill=\"%1\"/>\n")
               .arg(face.name());
    svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>\n")
               .arg(n(centre.x()), n(centre.y()), n(starRadius), starLight.name());
    // The svg element is still open: the caller adds the dark parts, the ring and the closing tag,
    // in that order.
    return svg;
}

QString iconSvgRing()
{
    using namespace Icon;
    const auto n = svgNumber;
    QString svg;
    svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"none\" "
                          "stroke=\"%4\" stroke-width=\"%5\"/>\n")
               .arg(n(centre.x()), n(centre.y()), n(ringRadius), ring.name(), n(ringWidth));
    return svg;
}

} // namespace

QImage Artwork::appIcon(int size)
{
    using namespace Icon;
    QImage image = transparentImage(size, size);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Also scales the pen, so the ring keeps its proportion to the rest at each size.
    painter.scale(size / grid, size / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim);
    painter.drawRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
    painter.setBrush(face);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);

    painter.setBrush(starLight);
    painter.drawEllipse(centre, starRadius, starRadius);
    painter.setBrush(starDark);
    for (int n = 0; n < spokes; ++n) {
        QPainterPath wedge;
        wedge.moveTo(centre);
        // Each spoke has 360 / 8 = 45 degrees, of which the first 22.5 are dark and the rest stays
        // light. arcTo() draws the straight side from the centre itself.
        wedge.arcTo(QRectF(centre.x() - starRadius, centre.y() - starRadius, 2 * starRadius,
                           2 * starRadius),
                    n * 360.0 / spokes, 180.0 / spokes);
        wedge.closeSubpath();
        painter.drawPath(wedge);
    }
    // Without this the ring's ellipse would be filled and cover the star.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, ringWidth));
    painter.drawEllipse(centre, ringRadius, ringRadius);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray Artwork::appIconSvg()
{
    using namespace Icon;
    const auto n = svgNumber;
    QString svg = iconSvgStart();
    // Each spoke runs counter-clockwise on screen from its angle, as the raster icon's.
    QString wedges;
    for (int k = 0; k < spokes; ++k) {
        const double from = qDegreesToRadians(k * 360.0 / spokes);
        const double to = qDegreesToRadians(k * 360.0 / spokes + 180.0 / spokes);
        // Sines are subtracted because y grows downwards. The last flag, 0, makes the arc run
        // counter-clockwise. The first wedge goes from (26.5, 16) to (25.7007, 11.9818).
        wedges +=
            QStringLiteral("M%1 %2L%3 %4A%5 %5 0 0 0 %6 %7Z")
                .arg(n(centre.x()), n(centre.y()), n(centre.x() + starRadius * std::cos(from)),
                     n(centre.y() - starRadius * std::sin(from)), n(starRadius),
                     n(centre.x() + starRadius * std::cos(to)),
                     n(centre.y() - starRadius * std::sin(to)));
    }
    svg += QStringLiteral("  <path d=\"%1\" fill=\"%2\"/>\n").arg(wedges, starDark.name());
    svg += iconSvgRing();
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

namespace {

// The slanted edge on the icon's grid: the dark side's outline inside the disc, tilted as the
// sheet's edges are.
namespace FocusIcon {
const double tilt = 10; // degrees from the vertical
const QColor sharp(0x30, 0xc4, 0x6c);
} // namespace FocusIcon

// The dark half of the disc: right of a line through the centre tilted clockwise.
QPainterPath darkSide()
{
    using namespace Icon;
    const double t = qDegreesToRadians(FocusIcon::tilt);
    // One unit beyond the disc, so that the slanted shape's level top and bottom clear it: 11.5 *
    // cos 10 is about 11.33, while 10.5 would give 10.34 and shave the disc.
    const double r = starRadius + 1;
    const QPointF top(centre.x() + r * std::sin(t), centre.y() - r * std::cos(t));
    const QPointF bottom(centre.x() - r * std::sin(t), centre.y() + r * std::cos(t));
    QPainterPath half;
    half.moveTo(top);
    half.lineTo(top + QPointF(2 * r, 0));
    half.lineTo(bottom + QPointF(2 * r, 0));
    half.lineTo(bottom);
    half.closeSubpath();
    QPainterPath disc;
    disc.addEllipse(centre, starRadius, starRadius);
    return disc.intersected(half);
}

} // namespace

QImage Artwork::focusIcon(int size)
{
    using namespace Icon;
    QImage image = transparentImage(size, size);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / grid, size / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim);
    painter.drawRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
    painter.setBrush(face);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    painter.setBrush(starLight);
    painter.drawEllipse(centre, starRadius, starRadius);
    painter.setBrush(starDark);
    painter.drawPath(darkSide());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, ringWidth));
    painter.drawEllipse(centre, ringRadius, ringRadius);
    // The reading: a dot in the colour of a sharp edge, on the ring's lower right.
    painter.setPen(QPen(face, 1.2));
    // The brush was switched off for the ring and has to be set again; the thin pen in the face's
    // colour parts the dot from the ring.
    painter.setBrush(FocusIcon::sharp);
    painter.drawEllipse(QPointF(25, 25), 4.2, 4.2);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray Artwork::focusIconSvg()
{
    using namespace Icon;
    const auto n = svgNumber;
    QString svg = iconSvgStart();
    // The dark side: from the edge's top end along the arc clockwise to its bottom end.
    const double t = qDegreesToRadians(FocusIcon::tilt);
    // The ends lie on the disc itself, from (17.8233, 5.6595) to the point opposite. As that is
    // exactly half a circle, the last flag, 1 for clockwise, decides that the right half is
    // filled.
    svg +=
        QStringLiteral("  <path d=\"M%1 %2A%3 %3 0 0 1 %4 %5Z\" fill=\"%6\"/>\n")
            .arg(n(centre.x() + starRadius * std::sin(t)), n(centre.y() - starRadius * std::cos(t)),
                 n(starRadius), n(centre.x() - starRadius * std::sin(t)),
                 n(centre.y() + starRadius * std::cos(t)), starDark.name());
    svg += iconSvgRing();
    // Written after the ring so that the dot lies on top of it.
    svg += QStringLiteral("  <circle cx=\"25\" cy=\"25\" r=\"4.2\" fill=\"%1\" "
                          "stroke=\"%2\" stroke-width=\"1.2\"/>\n")
               .arg(FocusIcon::sharp.name(), face.name());
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}
