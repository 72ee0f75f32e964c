#ifndef STYLESHEETS_H
#define STYLESHEETS_H

#include <QString>

// The style sheets of both windows: one dark theme and the few per-widget sheets.
class StyleSheets
{
public:
    // The theme's background rule targets the main window's central widget or the dialog itself.
    enum class Theme { MainWindow, Dialog };

    static QString darkTheme(Theme variant);
    static QString previewFrame();
    static QString titleLabel();
    // Three-state picture strip ":/cali-assets/<image>": top, middle and bottom third for the
    // normal, hover and pressed button; disabled, the top third with its glyph faded.
    static QString pictureStrip(const QString &image);
    static QString paddedButton();
};

#endif // STYLESHEETS_H
