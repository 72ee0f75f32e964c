/*
 * Builds the Qt style sheets of the program as text. Every sheet is put together from rule(),
 * which wraps one selector and its declarations. darkTheme() runs through a table shared by its
 * variants and swaps in only the window background's selector, while the other functions return
 * short sheets for single widgets. Nothing is cached or applied here: each call returns a new
 * string for the caller to set.
 */
#include "stylesheets.h"

#include <QStringList>

namespace {

struct Rule
{
    // Null marks the entry whose selector darkTheme() fills in for the variant.
    const char *selector;
    // The text between the braces, each declaration with its own semicolon; may be empty, but not
    // null by convention of the table.
    const char *declarations;
};

// Order matters where selectors tie: pressed before hover, so a text button held under the
// pointer keeps the hover colour.
const Rule themeRules[] = {
    {"QToolTip", "color : black;"},
    {nullptr, "background : #333333;"}, // the variant's window background
    {"QGroupBox", "color : white;\n\tmargin-top : 2ex;\n\tborder-radius : 5px;\n\tpadding : 8px;"
                  "\n\tpadding-top : 13px;\n\tborder-style: outset;\n\tborder-width: 2px;"
                  "\n\tborder-color: #1f1f1f;"},
    {"QMenuBar#menuBar", "background : grey;\n\tcolor : white;\n\tborder-bottom-style: outset;"
                         "\n\tborder-bottom-width: 1px;\n\tborder-bottom-color: #222222;"},
    {"QMenu", "background : grey;\n\tcolor : #1f1f1f;"},
    {"QMenu::item:selected", "background : #c9c9c9;"},
    {"QStatusBar#statusBar", "background : grey;\n\tcolor : white;\n\tborder-top-style: outset;"
                             "\n\tborder-top-width: 1px;\n\tborder-top-color: #222222;"},
    {"QPushButton",
     "color : white;\n\tbackground : grey;\n\tpadding : 5px;\n\tborder-radius : 3px;"},
    {"QPushButton:pressed", "background : #474747;"},
    {"QPushButton:hover", "background : #c9c9c9;"},
    {"QPushButton:disabled", "color : #474747;"},
    {"QLineEdit",
     "color : white;\n\tbackground : #111111;\n\tpadding : 3px;\n\tborder-radius : 3px;"
     "\n\tborder-color : white;\n\tborder-width : 1px;"},
    {"QComboBox", "color : white;\n\tbackground : #111111;\n\tpadding : 3px;\n\tmin-width : 40px;"
                  "\n\tborder-radius : 3px;"},
    {"QComboBox::drop-down", ""},
    {"QComboBox QAbstractItemView", "background-color : black;\n\tcolor : white;"},
    {"QSlider::handle", "background : grey;"},
    {"QSlider::handle:hover", "background : #c9c9c9;"},
    {"QSlider::handle:pressed", "background : #474747;"},
    {"QLabel", "color : white;"},
    {"QRadioButton", "color : white;"},
    {"QCheckBox", "color : white;"},
    {"QRadioButton::indicator", "border-style: outset;\n\tborder-width: 2px;"
                                "\n\tborder-color: #1f1f1f;\n\tbackground : white;"
                                "\n\tborder-radius : 6px;"},
    {"QRadioButton::indicator:checked", "border-style: outset;\n\tborder-width: 2px;"
                                        "\n\tborder-color: white;\n\tbackground : #1f1f1f;"
                                        "\n\tborder-radius : 6px;"},
    {"QCheckBox::indicator", "border-style: outset;\n\tborder-width: 2px;"
                             "\n\tborder-color: #1f1f1f;\n\tbackground : white;"},
    {"QCheckBox::indicator:checked", "border-style: outset;\n\tborder-width: 2px;"
                                     "\n\tborder-color: white;\n\tbackground : #1f1f1f;"},
};

// The glyph of a disabled picture button: little contrast left against the #808080 face.
const char DisabledGlyph[] = "#666666";
// The corner radius of the pictures' tiles.
const int PictureCornerRadius = 4;

QString rule(const QString &selector, const QString &declarations)
{
    // Without this case an empty body would leave a stray tab line; QComboBox::drop-down comes out
    // as its selector and a bare pair of braces.
    if (declarations.isEmpty())
        return selector + QStringLiteral("{\n}");
    return selector + QStringLiteral("{\n\t") + declarations + QStringLiteral("\n}");
}

} // namespace

QString StyleSheets::darkTheme(Theme variant)
{
    // The main window is matched by its central widget's object name, set in setupUi(); every
    // other variant gets the type selector QDialog, which also matches subclasses.
    const QString background = variant == Theme::MainWindow
                                   ? QStringLiteral("QWidget#centralWidget")
                                   : QStringLiteral("QDialog");
    QStringList rules;
    // Table order is kept in the output, since between equally specific selectors the later rule
    // wins.
    for (const Rule &r : themeRules) {
        const QString selector = r.selector ? QString::fromLatin1(r.selector) : background;
        rules << rule(selector, QString::fromLatin1(r.declarations));
    }
    return rules.join(QLatin1Char('\n'));
}

QString StyleSheets::previewFrame()
{
    // QFrame also matches subclasses such as QLabel, so one placed inside the frame would turn
    // black too.
    return rule(QStringLiteral("QFrame"), QStringLiteral("background : black;"));
}

QString StyleSheets::titleLabel()
{
    // Sets the size alone; the white text still cascades from the theme of the window around it.
    return rule(QStringLiteral("QLabel"), QStringLiteral("font-size : 14px;"));
}

// The picture holds three tiles stacked vertically: normal, hover, pressed. With a 90 pixel high
// picture on a 30 pixel high button, top shows rows 0 to 29, center 30 to 59 and bottom 60 to 89,
// so the button must be one tile high. Pressed follows hover here, the reverse of the theme's
// table, so a button held under the pointer shows its pressed tile.
QString StyleSheets::pictureStrip(const QString &image)
{
    // The name goes in unescaped: a quote would end the url early, and a percent sign with a digit
    // would be taken as a place marker by the later arg() calls. The path resolves only while an
    // AssetBundle lives.
    const QString url = QStringLiteral("url(':/cali-assets/%1')").arg(image);
    return QStringList{
        rule(QStringLiteral("QPushButton"), QStringLiteral("background : %1 center top;").arg(url)),
        rule(QStringLiteral("QPushButton:hover"),
             QStringLiteral("background : %1 center center;").arg(url)),
        rule(QStringLiteral("QPushButton:pressed"),
             QStringLiteral("background : %1 center bottom;").arg(url)),
        // Disabled, the top tile alone would look enabled: a colour under the picture fills
        // the glyph cut out of it, close to the face's grey, as a disabled button's text
        // fades; the radius keeps that colour out of the tile's transparent corners.
        rule(QStringLiteral("QPushButton:disabled"),
             QStringLiteral("background : %1 %2 center top;\n\tborder-radius : %3px;")
                 .arg(QLatin1String(DisabledGlyph), url)
                 .arg(PictureCornerRadius))}
        .join(QLatin1Char('\n'));
}

QString StyleSheets::paddedButton()
{
    // Set on the button itself, this outranks the theme's 5px padding from an ancestor's sheet;
    // the colours still come from there.
    return rule(QStringLiteral("QPushButton"), QStringLiteral("padding : 10px;"));
}
