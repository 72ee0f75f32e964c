// Writes the calibration sheet:  quillmera-sheet [--letter] OUTPUT.pdf   (A4 unless --letter)
#include "calibrationsheet.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    // Created before the sheet is drawn, because Qt needs a QGuiApplication for fonts.
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    SheetLayout layout = SheetLayout::a4();
    if (!args.isEmpty() && args.first() == QLatin1String("--letter")) {
        layout = SheetLayout::letter();
        args.removeFirst();
    }
    // The option counts only in first place: "OUT.pdf --letter" leaves two arguments and ends here
    // with 2, as an unknown option does. A failed write returns 1.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: quillmera-sheet [--letter] OUTPUT.pdf\n");
        return 2;
    }
    CalibrationSheet sheet(layout);
    if (!sheet.write(args.first())) {
        std::fprintf(stderr, "quillmera-sheet: %s\n", qPrintable(sheet.errorText()));
        return 1;
    }
    return 0;
}
