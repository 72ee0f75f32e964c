#ifndef PICTUREPYRAMID_H
#define PICTUREPYRAMID_H

#include <QImage>
#include <vector>

// The picture at halving resolutions, each level also cut into dark and light against its local
// grey: what the finder marks and the slanted squares are both looked for in. Each level halves
// the one before, so a mark or a square of any size shows at a few pixels a module on one of
// them, and a blur of any width is a pixel or two on another.
class PicturePyramid
{
public:
    struct Level
    {
        std::vector<unsigned char> grey;
        std::vector<unsigned char> dark; // 1 where darker than the middle of the local extremes
        int width = 0, height = 0;
        double scale = 1; // full-picture pixels per pixel of this level
        unsigned char at(int x, int y) const
        {
            return grey[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        }
        bool isDark(int x, int y) const
        {
            return dark[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0;
        }
    };

    // picture: Format_Grayscale8. Levels down to 32 pixels on the shorter side.
    explicit PicturePyramid(const QImage &picture);

    const QImage &picture() const { return m_picture; }
    const std::vector<Level> &levels() const { return m_levels; }

private:
    QImage m_picture;
    std::vector<Level> m_levels;
};

#endif // PICTUREPYRAMID_H
