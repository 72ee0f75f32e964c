#ifndef ARTWORK_H
#define ARTWORK_H

#include <QByteArray>
#include <QImage>
#include <QVector>

// The program's pictures, drawn as vectors at the size they are used, so that every size is
// sharp and the committed files can be drawn again from source.
class Artwork
{
public:
    enum class Glyph { Home, Plus, Minus };

    // Three square tiles top to bottom (normal, hover, pressed), the glyph cut out of each.
    static QImage buttonStrip(Glyph glyph, int tileSize);
    // The maker's wordmark, light blue on transparent, 512 x 71.
    static QImage wordmark();
    // The application icon with alpha, drawn on its 32-pixel design grid at the given size.
    static QImage appIcon(int size = 32);
    // The same icon as an SVG document, for desktops that scale it themselves.
    static QByteArray appIconSvg();
    // The icon of the companion program Quillmera Focus Check: the same face and lens ring
    // round a slanted edge, the target its measurement reads.
    static QImage focusIcon(int size = 32);
    static QByteArray focusIconSvg();
    // The sizes a desktop's icon theme (hicolor) looks for.
    static QVector<int> iconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256}; }

    // Geometry of the glyphs on the 44-pixel grid the tiles are designed on.
    static constexpr double designSize = 44.0;
};

#endif // ARTWORK_H
