// Draws the program's pictures into a folder laid out like resources/:
//   quillmera-artwork OUTDIR
// writes OUTDIR/cali-assets/*.png, OUTDIR/quillmera-recal.png and OUTDIR/quillmera-recal.ico
// (32 x 32), and the desktop's other icon sizes as OUTDIR/icons/quillmera-recal-SIZE.png with
// OUTDIR/icons/quillmera-recal.svg; the same for the focus check's icon, quillmera-focus.
#include "artwork.h"
#include "icofile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>

namespace {

// Reports a failure and hands it back, so that main() can go on with the other pictures and still
// end with a failure code.
bool savePng(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "quillmera-artwork: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Paths only, no text: no platform plugin is needed.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // arguments() counts the program's own name, so 2 means exactly one folder. Wrong usage ends
    // with 2, a failed write with 1.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillmera-artwork OUTDIR\n");
        return 2;
    }
    const QDir out(args.at(1));
    for (const char *folder : {"cali-assets", "icons"}) {
        // mkpath() also creates OUTDIR itself and succeeds where the folder already exists. Saving
        // a picture creates no folders, so this comes first and a failure ends the run.
        if (!out.mkpath(QString::fromLatin1(folder))) {
            std::fprintf(stderr, "quillmera-artwork: cannot create %s/%s\n", qPrintable(out.path()),
                         folder);
            return 1;
        }
    }

    const struct
    {
        const char *name;
        Artwork::Glyph glyph;
    } strips[] = {{"home", Artwork::Glyph::Home},
                  {"plus", Artwork::Glyph::Plus},
                  {"minus", Artwork::Glyph::Minus}};
    // Unlike &&, the &= below does not short-circuit: each picture is tried even after an earlier
    // one has failed, and one failure keeps ok false to the end.
    bool ok = true;
    for (const auto &strip : strips) {
        const QString base = out.filePath(QStringLiteral("cali-assets/") + strip.name);
        ok &= savePng(Artwork::buttonStrip(strip.glyph, 44), base + QStringLiteral(".png"));
        // Tiles of 66 pixels are 1.5 times those above, a strip of 66 x 198 against 44 x 132.
        ok &= savePng(Artwork::buttonStrip(strip.glyph, 66), base + QStringLiteral("_2x.png"));
    }
    ok &= savePng(Artwork::wordmark(), out.filePath(QStringLiteral("cali-assets/quillmera1.png")));

    // Drawn at the default 32 and used for the PNG, for the ICO and as the size the loop leaves
    // out.
    const QImage icon = Artwork::appIcon();
    ok &= savePng(icon, out.filePath(QStringLiteral("quillmera-recal.png")));
    QFile ico(out.filePath(QStringLiteral("quillmera-recal.ico")));
    // The || stops at a failed open, so nothing is encoded or written then.
    if (!ico.open(QIODevice::WriteOnly) || ico.write(IcoFile::encode(icon)) < 0) {
        std::fprintf(stderr, "quillmera-artwork: cannot write %s\n", qPrintable(ico.fileName()));
        ok = false;
    }
    for (const int size : Artwork::iconSizes()) {
        // 32 already lies in OUTDIR itself, so the loop writes the other seven sizes.
        if (size != icon.width())
            ok &= savePng(Artwork::appIcon(size),
                          out.filePath(QStringLiteral("icons/quillmera-recal-%1.png").arg(size)));
    }
    QFile svg(out.filePath(QStringLiteral("icons/quillmera-recal.svg")));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(Artwork::appIconSvg()) < 0) {
        std::fprintf(stderr, "quillmera-artwork: cannot write %s\n", qPrintable(svg.fileName()));
        ok = false;
    }

    // The focus check's icon, in the same sizes and forms.
    const QImage focusIcon = Artwork::focusIcon();
    ok &= savePng(focusIcon, out.filePath(QStringLiteral("quillmera-focus.png")));
    QFile focusIco(out.filePath(QStringLiteral("quillmera-focus.ico")));
    if (!focusIco.open(QIODevice::WriteOnly) || focusIco.write(IcoFile::encode(focusIcon)) < 0) {
        std::fprintf(stderr, "quillmera-artwork: cannot write %s\n",
                     qPrintable(focusIco.fileName()));
        ok = false;
    }
    for (const int size : Artwork::iconSizes()) {
        // Left out for the same reason as above: OUTDIR/quillmera-focus.png is this size.
        if (size != focusIcon.width())
            ok &= savePng(Artwork::focusIcon(size),
                          out.filePath(QStringLiteral("icons/quillmera-focus-%1.png").arg(size)));
    }
    QFile focusSvg(out.filePath(QStringLiteral("icons/quillmera-focus.svg")));
    if (!focusSvg.open(QIODevice::WriteOnly) || focusSvg.write(Artwork::focusIconSvg()) < 0) {
        std::fprintf(stderr, "quillmera-artwork: cannot write %s\n",
                     qPrintable(focusSvg.fileName()));
        ok = false;
    }
    return ok ? 0 : 1;
}
