// The committed pictures: what the generator draws, that the committed files are exactly that,
// and that the program's resource bundle carries them unchanged.
#include "assetbundle.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

namespace {

struct DesignPoint
{
    double x, y; // on the 44-pixel design grid
};

// The pixel that holds a design point at the given tile size, in the given tile.
QPoint pixelAt(DesignPoint p, int tileSize, int tile)
{
    // Scales from the grid and drops the fraction, then moves down to the tile. At size 66 the
    // factor is 1.5, so (14.5, 27.5) becomes 21.75 and 41.25, that is pixel (21, 41), and in tile
    // 2 it is (21, 173).
    const double k = tileSize / 44.0;
    return QPoint(int(p.x * k), int(p.y * k) + tile * tileSize);
}

QString describe(QRgb c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(qRed(c))
        .arg(qGreen(c))
        .arg(qBlue(c))
        .arg(qAlpha(c));
}

// First pixel in which two images differ, or an empty string when they are the same. With a
// tolerance, each premultiplied channel may differ by that much: Qt's raster engine rounds
// differently on different processors (127 against 128 between machines), and a stale drawing
// differs by far more.
QString firstDifference(const QImage &a, const QImage &b, int tolerance = 0)
{
    // Checked first because the loops below use the first image's size to index both.
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 against %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    // One common format for both, so that a difference in how the files store their pixels does
    // not count as a difference in the picture.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // The tolerance is applied to premultiplied values because straight ones exaggerate rounding
    // where a pixel is nearly transparent. At alpha 2, a premultiplied red of 1 or 2 is one step
    // apart, but as straight colour it is about 128 or 255.
    const QImage px = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage py = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto near = [tolerance](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= tolerance &&
               std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
               std::abs(qBlue(p) - qBlue(q)) <= tolerance &&
               std::abs(qAlpha(p) - qAlpha(q)) <= tolerance;
    };
    // With no tolerance the straight values must match exactly. The message gives straight values
    // in both cases, so in a failure with tolerance the numbers shown can lie further apart than
    // those compared.
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if (tolerance == 0 ? x.pixel(col, row) != y.pixel(col, row)
                               : !near(px.pixel(col, row), py.pixel(col, row)))
                return QStringLiteral("pixel (%1,%2): %3 against %4")
                    .arg(col)
                    .arg(row)
                    .arg(describe(x.pixel(col, row)), describe(y.pixel(col, row)));
    return {};
}

// What the committed drawings may differ from this machine's drawing by.
const int RoundingTolerance = 1;

// File names without their folder. The list serves both the comparison with the generator and the
// check of the bundle, so a picture added here is covered by both.
const QStringList bundled = {"home.png",    "plus.png",     "minus.png",     "home_2x.png",
                             "plus_2x.png", "minus_2x.png", "quillmera1.png"};

} // namespace

// The generator runs once, before the tests, and they read what it drew from one temporary folder.
class TestArtwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonStrips_data();
    void buttonStrips();
    void committedFilesAreTheGeneratorsOutput_data();
    void committedFilesAreTheGeneratorsOutput();
    void appIcon();
    void wordmark();
    void bundleHoldsThePicturesUncompressedWhileRegistered();

private:
    // Takes a path relative to the output folder, which has the same layout as the resources
    // folder.
    QImage generated(const QString &relative) const;

    QTemporaryDir out;
};

void TestArtwork::initTestCase()
{
    QVERIFY(out.isValid());
    QProcess tool;
    // The tool's complaints go straight to the test log, where they explain a failed run.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(ARTWORK_TOOL), {out.path()});
    // Also false when the tool could not be started at all.
    QVERIFY2(tool.waitForFinished(60000), "the artwork generator did not finish within 60 s");
    // The exit code means something only after a normal exit, so this comes first.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

QImage TestArtwork::generated(const QString &relative) const
{
    // A missing file gives a null image and no error here; callers notice it by its size, 0x0. The
    // fixed format lets the tests compare pixels whatever the PNG's own format is.
    return QImage(out.filePath(relative)).convertToFormat(QImage::Format_ARGB32);
}

void TestArtwork::buttonStrips_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("tileSize");
    // Points inside the glyph's strokes, where the tile must be cut through to alpha 0.
    QTest::addColumn<QVector<QPointF>>("cut");
    // Points that a different glyph would cut but this one leaves filled.
    QTest::addColumn<QVector<QPointF>>("kept");

    // The points are in design-grid units and serve both tile sizes.
    const QVector<QPointF> house = {{14.5, 27.5},   // left wall
                                    {29.5, 27.5},   // right wall
                                    {16.25, 15.75}, // roof slope
                                    {22.0, 29.5},   // door
                                    {22.0, 33.5}};  // floor line
    const QVector<QPointF> houseInside = {{22.0, 20.5}, {18.0, 24.0}};
    // Four points at 8.5 units from the centre (20, 20): left, right, top and bottom of the lens.
    const QVector<QPointF> ring = {{11.5, 20.0}, {28.5, 20.0}, {20.0, 11.5}, {20.0, 28.5}};
    const QVector<QPointF> handle = {{28.5, 28.5}, {31.0, 31.0}};
    // Shared by plus and minus, whose glyphs differ in the upright arm alone.
    const QVector<QPointF> minusBar = {{20.0, 20.0}, {17.0, 20.0}, {23.0, 20.0}};
    const QVector<QPointF> plusArm = {{20.0, 17.0}, {20.0, 23.0}};
    const QVector<QPointF> ringInside = {{16.5, 16.5}, {23.5, 16.5}};

    // The files named _2x have tiles of 66 pixels, one and a half times the base size and not
    // twice.
    for (const int size : {44, 66}) {
        const QString suffix = size == 44 ? QString() : QStringLiteral("_2x");
        QTest::addRow("home %d", size) << "home" + suffix + ".png" << size << house << houseInside;
        QTest::addRow("plus %d", size) << "plus" + suffix + ".png" << size
                                       << (ring + handle + minusBar + plusArm) << ringInside;
        // The upright arm is listed as kept here and as cut in the plus rows, so the two files
        // cannot be exchanged unnoticed.
        QTest::addRow("minus %d", size) << "minus" + suffix + ".png" << size
                                        << (ring + handle + minusBar) << (ringInside + plusArm);
    }
}

void TestArtwork::buttonStrips()
{
    QFETCH(QString, file);
    QFETCH(int, tileSize);
    QFETCH(QVector<QPointF>, cut);
    QFETCH(QVector<QPointF>, kept);

    const QImage strip = generated(QStringLiteral("cali-assets/") + file);
    // Three square tiles, one above the other.
    QCOMPARE(strip.size(), QSize(tileSize, 3 * tileSize));

    // Normal, hover, pressed: the theme's button greys.
    const QRgb fills[] = {qRgb(0x80, 0x80, 0x80), qRgb(0xc9, 0xc9, 0xc9), qRgb(0x47, 0x47, 0x47)};
    // Tile n takes the rows from n * tileSize up; at size 66 the last one is rows 132 to 197.
    for (int tile = 0; tile < 3; ++tile) {
        const int top = tile * tileSize, last = tileSize - 1;
        // Well inside the tile, clear of the glyph and of the rounded corners.
        for (const DesignPoint p : {DesignPoint{40, 6}, DesignPoint{6, 40}, DesignPoint{38, 38}}) {
            const QPoint at = pixelAt(p, tileSize, tile);
            // The fills come from qRgb(), which sets alpha to 255, so this checks opacity together
            // with the grey.
            QVERIFY2(strip.pixel(at) == fills[tile],
                     qPrintable(QStringLiteral("tile %1 at (%2,%3) is %4")
                                    .arg(tile)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(describe(strip.pixel(at)))));
        }
        // Each tile has its own rounded corners, also where it touches its neighbour in the strip,
        // so the checks are made per tile and not for the whole image.
        for (const QPoint corner :
             {QPoint(0, top), QPoint(last, top), QPoint(0, top + last), QPoint(last, top + last)})
            QVERIFY2(qAlpha(strip.pixel(corner)) == 0,
                     qPrintable(QStringLiteral("corner (%1,%2) is %3")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(describe(strip.pixel(corner)))));
        // The corner is rounded with a soft edge: along the top edge the fill fades in.
        const QRgb edge = strip.pixel(int(1.5 * tileSize / 44.0), top);
        // The column read is 1 at size 44 and 2 at size 66, just inside the corner. Alpha 0 there
        // would mean a larger radius, 255 a hard or missing curve.
        QVERIFY2(qAlpha(edge) > 0 && qAlpha(edge) < 255, qPrintable(describe(edge)));
        // Halfway along the same edge the fill is full again, so the fade belongs to the corner
        // and not to the whole edge.
        QCOMPARE(strip.pixel(tileSize / 2, top), fills[tile]);

        // The glyph is a hole in the button and must be one in all three states, so the points are
        // tried in every tile.
        for (const QPointF &p : cut) {
            const QPoint at = pixelAt({p.x(), p.y()}, tileSize, tile);
            QVERIFY2(qAlpha(strip.pixel(at)) == 0,
                     qPrintable(QStringLiteral("glyph pixel (%1,%2) of tile %3 is %4")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(tile)
                                    .arg(describe(strip.pixel(at)))));
        }
        for (const QPointF &p : kept) {
            const QPoint at = pixelAt({p.x(), p.y()}, tileSize, tile);
            QVERIFY2(strip.pixel(at) == fills[tile],
                     qPrintable(QStringLiteral("pixel (%1,%2) of tile %3 should be filled: %4")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(tile)
                                    .arg(describe(strip.pixel(at)))));
        }
    }
}

void TestArtwork::committedFilesAreTheGeneratorsOutput_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &name : bundled)
        QTest::newRow(qPrintable(name)) << "cali-assets/" + name;
    QTest::newRow("icon png") << "quillmera-recal.png";
    // 32 is not in the list because quillmera-recal.png, the row above, is itself the 32-pixel
    // icon.
    for (const int size : {16, 22, 24, 48, 64, 128, 256})
        QTest::addRow("icon %d", size) << QStringLiteral("icons/quillmera-recal-%1.png").arg(size);
    QTest::newRow("focus icon png") << "quillmera-focus.png";
    for (const int size : {16, 22, 24, 48, 64, 128, 256})
        QTest::addRow("focus icon %d", size)
            << QStringLiteral("icons/quillmera-focus-%1.png").arg(size);
}

void TestArtwork::committedFilesAreTheGeneratorsOutput()
{
    QFETCH(QString, file);
    const QImage committed(QStringLiteral(RESOURCES_DIR "/") + file);
    // A file that cannot be read would otherwise show up below as a puzzling difference in size.
    QVERIFY2(!committed.isNull(), qPrintable("cannot read the committed " + file));
    // A tolerance is needed because the committed file may have been drawn on another machine than
    // this run's.
    const QString difference = firstDifference(committed, generated(file), RoundingTolerance);
    QVERIFY2(difference.isEmpty(),
             qPrintable(file + " differs from the generator's drawing, " + difference +
                        "; redraw it with the target quillmera-artwork-update"));
}

void TestArtwork::appIcon()
{
    const QImage icon = generated(QStringLiteral("quillmera-recal.png"));
    QCOMPARE(icon.size(), QSize(32, 32));
    // Read from the file directly: generated() converts to a format with alpha, so its result
    // would pass even for a file without any.
    QVERIFY(QImage(out.filePath(QStringLiteral("quillmera-recal.png"))).hasAlphaChannel());
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    // Opaque at the middle of the top edge while the corners are clear: together they show a
    // rounded shape that nearly fills the icon.
    QCOMPARE(qAlpha(icon.pixel(16, 2)), 255);
    QCOMPARE(qAlpha(icon.pixel(16, 16)), 255);

    // The Windows icon holds the same picture, and its resource script points at it. The
    // scalable icon is byte for byte the generator's.
    {
        QFile committed(QStringLiteral(RESOURCES_DIR "/icons/quillmera-recal.svg"));
        QFile drawn(out.filePath(QStringLiteral("icons/quillmera-recal.svg")));
        QVERIFY(committed.open(QIODevice::ReadOnly));
        QVERIFY(drawn.open(QIODevice::ReadOnly));
        // SVG is text and involves no rasterising, so no tolerance is needed and the bytes must be
        // equal.
        QVERIFY2(committed.readAll() == drawn.readAll(),
                 "the committed icons/quillmera-recal.svg is not the generator's; redraw it with "
                 "quillmera-artwork-update");
    }
    // Asked first, so that a missing Qt plugin is named as such and not taken for a broken icon
    // file.
    QVERIFY2(QImageReader::supportedImageFormats().contains("ico"), "Qt's ico reader is missing");
    for (const QString &ico : {out.filePath(QStringLiteral("quillmera-recal.ico")),
                               QStringLiteral(RESOURCES_DIR "/quillmera-recal.ico")}) {
        // Naming the format keeps the reader from going by the file's ending.
        QImageReader reader(ico, "ico");
        QCOMPARE(reader.imageCount(), 1);
        const QImage decoded = reader.read();
        QVERIFY2(!decoded.isNull(), qPrintable(reader.errorString()));
        // The generator's own .ico is exact; the committed one as the committed drawings are.
        const int tolerance = ico.startsWith(out.path()) ? 0 : RoundingTolerance;
        // Both .ico files are measured against the PNG drawn in this run, so the committed one is
        // tied to the generator as well.
        const QString difference = firstDifference(decoded, icon, tolerance);
        QVERIFY2(difference.isEmpty(), qPrintable(ico + " is not the PNG icon: " + difference +
                                                  "; redraw it with quillmera-artwork-update"));
    }

    QFile rc(QStringLiteral(RESOURCES_DIR "/quillmera-recal.rc"));
    QVERIFY(rc.open(QIODevice::ReadOnly | QIODevice::Text));
    // MultilineOption lets ^ and $ match at each line of the script; without it the entry would
    // have to be the whole file. The group captures the file name between the quotes.
    const QRegularExpression entry(QStringLiteral("^IDI_ICON1\\s+ICON\\s+\"([^\"]+)\"\\s*$"),
                                   QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = entry.match(QString::fromUtf8(rc.readAll()));
    QVERIFY2(match.hasMatch(), "the resource script has no IDI_ICON1 ICON entry");
    QCOMPARE(match.captured(1), QStringLiteral("quillmera-recal.ico"));
}

void TestArtwork::wordmark()
{
    const QImage logo = generated(QStringLiteral("cali-assets/quillmera1.png"));
    QCOMPARE(logo.size(), QSize(512, 71));
    int opaque = 0, transparent = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) {
            const QRgb c = logo.pixel(x, y);
            // Pixels with an alpha in between are the letters' smoothed edges; they count for
            // neither side and their colour is not checked.
            if (qAlpha(c) == 0) {
                ++transparent;
            } else if (qAlpha(c) == 255) {
                ++opaque;
                // Light blue: blue leads, and it is light.
                const QColor colour(c);
                // Lightness is the mean of the largest and smallest channel. For example
                // rgb(120,180,240) passes: 240 is above 120 + 60, and the lightness of 180 is
                // above 140.
                QVERIFY2(colour.blue() > colour.red() + 60 && colour.lightness() > 140,
                         qPrintable(describe(c)));
            }
        }
    // 512 by 71 is 36352 pixels, so more than 18176 must be clear and more than 1817 fully opaque.
    const int all = logo.width() * logo.height();
    QVERIFY2(transparent > all / 2, "the wordmark's background is not transparent");
    QVERIFY2(opaque > all / 20, "the wordmark has hardly any lettering");
}

void TestArtwork::bundleHoldsThePicturesUncompressedWhileRegistered()
{
    const QString probe = QStringLiteral(":/cali-assets/home.png");
    {
        // The block ends the bundle's life before the last check, which needs it gone.
        AssetBundle bundle;
        for (const QString &name : bundled) {
            const QString path = QStringLiteral(":/cali-assets/") + name;
            QResource resource(path);
            QVERIFY2(resource.isValid(), qPrintable(path + " is not in the bundle"));
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
            // Qt has this call from 5.13 on, where it replaces isCompressed(); both branches ask
            // for the same thing.
            QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
#else
            QVERIFY(!resource.isCompressed());
#endif
            const QImage committed(QStringLiteral(RESOURCES_DIR "/cali-assets/") + name);
            // No tolerance here: the bundle carries the committed files themselves, so nothing is
            // drawn anew and any difference is an error.
            const QString difference = firstDifference(QImage(path), committed);
            QVERIFY2(difference.isEmpty(), qPrintable(path + ": " + difference));
        }
    }
    // Paths beginning with ":/" are looked up among the registered resources, so this turns false
    // once the bundle's destructor has unregistered them.
    QVERIFY2(!QFile::exists(probe), "the pictures stay after the bundle is gone");
}

// Images can be read and compared without a window system, so the plain core application is enough
// and the test runs without a display.
QTEST_GUILESS_MAIN(TestArtwork)
#include "tst_artwork.moc"
