/*
 * Turns the camera model's zoom, pan, tilt and focus blur into a picture and lays the state
 * display over it. render() has updateView() refresh the cached view, copies that into the target
 * and then paints the overlay, which changes with every frame and so stays out of the cache. Both
 * ways of drawing the view share sheetToImage() and drawWall(), so sheet and bricks keep their
 * places when the quick view gives way to the full one. The model is read anew at every frame and
 * must outlive the renderer.
 */
#include "picturerenderer.h"

#include "cameramodel.h"
#include "sheetpainter.h"
#include "sheetview.h"

#include <QPainter>
#include <QPainterPath>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// VISCA pan-tilt units per degree; the wall is 1 meter away.
constexpr double UnitsPerDegree = 14.4;
constexpr double WallDistanceMm = 1000.0;
// The sheet drawn once for views in motion, pixels per millimetre.
constexpr double QuickSheetPixelsPerMm = 6.0;
// Bricks, millimetres, and their greys.
constexpr double BrickWidth = 240, BrickHeight = 80, Mortar = 10;
constexpr int BrickGrey = 96, MortarGrey = 72;

} // namespace

PictureRenderer::PictureRenderer(QSize size, const CameraModel *model)
    : m_size(size)
    , m_model(model)
    , m_layout(SheetLayout::build())
    , m_view(size, QImage::Format_RGB32)
{
    // The image size is rounded to whole pixels, but the painter gets the unrounded rectangle, so
    // the scale stays at the 6 pixels per millimetre that drawQuickView() divides by.
    const QSizeF page = m_layout.pageMm() * QuickSheetPixelsPerMm;
    m_sheet = QImage(page.toSize(), QImage::Format_Grayscale8);
    m_sheet.fill(255);
    QPainter p(&m_sheet);
    SheetPainter::paint(p, m_layout, QRectF(QPointF(0, 0), page));
}

double PictureRenderer::magnification(int zoomPosition)
{
    const double t = double(zoomPosition - CameraModel::ZoomWide) /
                     (CameraModel::ZoomTele - CameraModel::ZoomWide);
    // Equal steps of position multiply the magnification by equal factors: halfway gives the
    // square root of 12, about 3.5x. Positions outside wide to tele are held at the ends.
    return std::pow(MaxZoom, std::clamp(t, 0.0, 1.0));
}

QTransform PictureRenderer::sheetToImage(int zoomPosition, int pan, int tilt) const
{
    const double pixelsPerMm = magnification(zoomPosition) * m_size.width() / WideWallWidthMm;
    // At home the lens points at the sheet's centre; turning moves the view along the wall by
    // the arc, which keeps far pans finite.
    const double mmPerDegree = WallDistanceMm * M_PI / 180;
    // 144 units of pan are 10 degrees, or 174.5 mm along the wall. Tilt is negated because page y
    // grows downwards, so a positive tilt aims higher.
    const QPointF aim = m_layout.centreMm() + QPointF(pan / UnitsPerDegree * mmPerDegree,
                                                      -tilt / UnitsPerDegree * mmPerDegree);
    QTransform t;
    // QTransform applies the last call first: the aim becomes the origin, is scaled, then lands at
    // the picture's centre.
    t.translate(m_size.width() / 2.0, m_size.height() / 2.0);
    t.scale(pixelsPerMm, pixelsPerMm);
    t.translate(-aim.x(), -aim.y());
    return t;
}

void PictureRenderer::drawWall(QPainter &p, const QTransform &wallToImage) const
{
    p.fillRect(QRectF(QPointF(0, 0), m_size), QColor(MortarGrey, MortarGrey, MortarGrey));
    const QRectF seen = wallToImage.inverted().mapRect(QRectF(QPointF(0, 0), m_size));
    p.save();
    // Combined with the painter's own transform instead of replacing it, so any scale the caller
    // has set is kept.
    p.setTransform(wallToImage, true);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brick(BrickGrey, BrickGrey, BrickGrey);
    const int row0 = int(std::floor(seen.top() / BrickHeight)) - 1;
    const int row1 = int(std::ceil(seen.bottom() / BrickHeight)) + 1;
    for (int row = row0; row <= row1; ++row) {
        // row % 2 is -1 for odd negative rows, which still counts as true, so the half-brick shift
        // of 120 mm carries on above row 0.
        const double shift = (row % 2 ? BrickWidth / 2 : 0);
        const int col0 = int(std::floor((seen.left() - shift) / BrickWidth)) - 1;
        const int col1 = int(std::ceil((seen.right() - shift) / BrickWidth)) + 1;
        for (int col = col0; col <= col1; ++col)
            p.fillRect(QRectF(col * BrickWidth + shift + Mortar / 2, row * BrickHeight + Mortar / 2,
                              BrickWidth - Mortar, BrickHeight - Mortar),
                       brick);
    }
    p.restore();
}

void PictureRenderer::drawQuickView(const ViewKey &key)
{
    const QTransform t = sheetToImage(key.zoom, key.pan, key.tilt);
    QImage grey(m_size, QImage::Format_Grayscale8);
    {
        // This painter must end before blur() works on the image's pixels, hence the inner block.
        QPainter p(&grey);
        drawWall(p, t);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QTransform sheet;
        sheet.scale(1 / QuickSheetPixelsPerMm, 1 / QuickSheetPixelsPerMm);
        // Sheet pixels go to millimetres first, then to the picture: sheet pixel 60 is 10 mm,
        // about 19 picture pixels at wide in a picture 1280 across.
        p.setTransform(sheet * t);
        p.drawImage(QPointF(0, 0), m_sheet);
    }
    SheetView::blur(grey, key.sigma);
    // RGB32 like the target, which lets render() copy the bytes as they are.
    m_view = grey.convertToFormat(QImage::Format_RGB32);
}

void PictureRenderer::drawFullView(const ViewKey &key)
{
    SheetView::Scene scene;
    scene.size = m_size;
    scene.sheetToImage = sheetToImage(key.zoom, key.pan, key.tilt);
    scene.sigma = key.sigma;
    // Three times the resolution where that stays cheap, twice beyond.
    scene.supersample = qint64(m_size.width()) * m_size.height() <= 1024 * 1024 ? 3 : 2;
    // The function refers to the local scene, so it may only be called while this method runs.
    scene.wall = [this, &scene](QPainter &p) { drawWall(p, scene.sheetToImage); };
    m_view = SheetView::render(m_layout, scene).convertToFormat(QImage::Format_RGB32);
}

void PictureRenderer::updateView()
{
    const ViewKey key{m_model->zoomPosition(), m_model->pan(), m_model->tilt(),
                      m_model->focusSigma()};
    // While the key changes from frame to frame, only quick views are drawn. If the last change is
    // seen at frame 100, frame 101 draws the full view and frame 102 reuses it. The starting key,
    // with zoom and sigma at -1, makes the first frame draw.
    if (!(key == m_viewKey)) {
        m_viewKey = key;
        m_viewFull = false;
        drawQuickView(key);
    } else if (!m_viewFull) {
        m_viewFull = true;
        drawFullView(key);
    }
}

void PictureRenderer::render(QImage &target, qint64 frameNumber)
{
    if (!m_model->powered()) {
        target.fill(Qt::black);
    } else {
        updateView();
        // Equal row lengths allow one copy of the whole image. The height is not compared, so
        // target must have at least as many rows as the view.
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
    // Text and panels are sized in this unit: 30 pixels at a height of 720, and 8 at heights under
    // 192.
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
        // Inset by half the pen's width to keep the whole stroke in the picture: with a border of
        // 10 the rectangle starts at 5 and the line covers 0 to 10.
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
    // The bar follows the position, not the magnification: 0x2000 of 0x4000 fills half of it while
    // the text says 3.5x.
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
    // A negative time shows nothing. At 25 frames per second the notice stays for about 50 frames.
    if (sinceHome >= 0 && sinceHome < 2000) {
        // Low in the picture, below the sheet's squares at wide: their edges are measured.
        const QRect r(w / 2 - unit * 6, h - unit * 11 / 2, unit * 12, unit * 3);
        p.fillRect(r, QColor(0, 120, 0, 200));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("HOME"));
    }
    if (m_model->calibrating()) {
        // Low in the picture too, clear of the band of the sheet that is measured at wide.
        const QRect r(w / 2 - unit * 12, h - unit * 8, unit * 24, unit * 6);
        p.fillRect(r, QColor(160, 0, 0, 210));
        p.setPen(Qt::white);
        p.drawText(r.adjusted(0, 0, 0, -unit * 2), Qt::AlignCenter, QStringLiteral("CALIBRATING"));
        const QRect progress(r.left() + unit, r.bottom() - unit * 2, r.width() - 2 * unit, unit);
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(progress);
        // calibrationProgress() has to stay within 0 to 1, or the fill leaves its frame.
        p.fillRect(QRectF(progress.left(), progress.top(),
                          progress.width() * m_model->calibrationProgress(), progress.height()),
                   Qt::white);
    }
}
