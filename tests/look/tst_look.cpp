// The windows as the X server shows them (Xvfb): the dark theme and the three-state picture
// buttons of the real tool box, idle and connected to camera-sim, and the look of a disabled
// control in both programs' windows.
#include "apptestmain.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "focuswindow.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "ptzsocket.h"
#include "toolbox.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

const QString SimAddress = QStringLiteral("127.0.40.10");
const QString FocusCheckAddress = QStringLiteral("127.0.40.12");
const QRgb Dialog = qRgb(0x33, 0x33, 0x33);
const QRgb Face = qRgb(0x80, 0x80, 0x80);
const QRgb Hover = qRgb(0xc9, 0xc9, 0xc9);
const QRgb Pressed = qRgb(0x47, 0x47, 0x47);
// The glyph of a disabled picture button, faded towards the face.
const QRgb DisabledGlyph = qRgb(0x66, 0x66, 0x66);

enum Tile { Top, Middle, Bottom };

MainWindow *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    return nullptr;
}

ToolBox *toolBox()
{
    return mainWindow()->findChild<ToolBox *>();
}

QPushButton *button(const QString &name)
{
    return toolBox()->findChild<QPushButton *>(name);
}

QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

// What the X server shows of the widget, read from its top-level window.
QImage onScreen(QWidget *widget)
{
    QWidget *top = widget->window();
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Largest difference of any channel.
int difference(QRgb p, QRgb q)
{
    return qMax(qAbs(qRed(p) - qRed(q)),
                qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
}

// Largest difference of any channel of any pixel; -1 when the sizes differ.
int maxDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            worst = qMax(worst, difference(a.pixel(x, y), b.pixel(x, y)));
    return worst;
}

// The tile of the button's strip as it must look over the dialog's background.
QImage expectedTile(const QString &strip, Tile tile)
{
    const QImage picture(QStringLiteral(":/cali-assets/") + strip);
    QImage tileImage(44, 44, QImage::Format_RGB32);
    tileImage.fill(Dialog);
    QPainter painter(&tileImage);
    painter.drawImage(0, 0, picture, 0, tile * 44, 44, 44);
    painter.end();
    return tileImage;
}

QRgb mostCommonColour(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best | 0xff000000;
}

// Grabs until the check passes or the time is up; returns the last explanation ("" = pass).
QString waitForLook(QWidget *widget, const std::function<QString(const QImage &)> &check,
                    int timeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    QString why;
    do {
        QCoreApplication::processEvents();
        why = check(onScreen(widget));
        if (why.isEmpty())
            return why;
        QTest::qWait(20);
    } while (timer.elapsed() < timeoutMs);
    return why;
}

QString showsTile(QWidget *widget, const QString &strip, Tile tile)
{
    return waitForLook(widget, [&](const QImage &shown) {
        const int worst = maxDifference(shown, expectedTile(strip, tile));
        if (worst >= 0 && worst <= 3)
            return QString();
        int nearest = -1, nearestDiff = 256;
        for (const Tile t : {Top, Middle, Bottom}) {
            const int d = maxDifference(shown, expectedTile(strip, t));
            if (d >= 0 && d < nearestDiff) {
                nearestDiff = d;
                nearest = t;
            }
        }
        return QStringLiteral("%1 shows no tile %2 of %3 (differs by %4; nearest tile %5)")
            .arg(widget->objectName())
            .arg(tile)
            .arg(strip)
            .arg(worst)
            .arg(nearest);
    });
}

// A disabled picture button: the top tile's face as it is, its cut-out glyph filled in the
// faded grey, its transparent corners showing the dialog.
QString showsDisabledTile(QWidget *widget, const QString &strip)
{
    const QImage tile = QImage(QStringLiteral(":/cali-assets/") + strip)
                            .copy(0, 0, 44, 44)
                            .convertToFormat(QImage::Format_ARGB32);
    return waitForLook(widget, [&](const QImage &shown) {
        if (shown.size() != tile.size())
            return QStringLiteral("%1 is not 44 x 44").arg(widget->objectName());
        int glyph = 0;
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < 44; ++x) {
                const QRgb p = tile.pixel(x, y);
                const bool corner = (x == 0 || x == 43) && (y == 0 || y == 43);
                const bool inside = x >= 4 && x < 40 && y >= 4 && y < 40;
                QRgb want;
                if (qAlpha(p) == 255)
                    want = p;
                else if (qAlpha(p) == 0 && corner)
                    want = Dialog;
                else if (qAlpha(p) == 0 && inside)
                    want = DisabledGlyph, ++glyph;
                else
                    continue;
                if (difference(shown.pixel(x, y), want) > 3)
                    return QStringLiteral("disabled %1: pixel (%2,%3) is %4, not %5")
                        .arg(widget->objectName())
                        .arg(x)
                        .arg(y)
                        .arg(hex(shown.pixel(x, y)), hex(want));
            }
        return glyph >= 40
                   ? QString()
                   : QStringLiteral("%1 has hardly a glyph: %2 pixels").arg(strip).arg(glyph);
    });
}

QString faceIs(QWidget *widget, QRgb face)
{
    return waitForLook(widget, [&](const QImage &shown) {
        const QRgb common = mostCommonColour(shown);
        return common == face ? QString()
                              : QStringLiteral("%1's face is %2, not %3")
                                    .arg(widget->objectName(), hex(common), hex(face));
    });
}

// A disabled text button: its text in #474747 on the grey face, no white (enabled) text.
QString showsDisabledText(QPushButton *button)
{
    const QString face = faceIs(button, Face);
    if (!face.isEmpty())
        return face;
    return waitForLook(button, [button](const QImage &shown) {
        // Inside the rounded border only: face and text. The fully inked text pixels are the
        // text colour.
        const QImage inner = shown.copy(button->rect().adjusted(4, 4, -4, -4));
        int darkest = 255, brightest = 0, inked = 0;
        for (int y = 0; y < inner.height(); ++y)
            for (int x = 0; x < inner.width(); ++x) {
                const int grey = qGray(inner.pixel(x, y));
                darkest = qMin(darkest, grey);
                brightest = qMax(brightest, grey);
                inked += grey < 0x70;
            }
        if (inked < 20)
            return QStringLiteral("%1: hardly any text, %2 pixels")
                .arg(button->objectName())
                .arg(inked);
        if (qAbs(darkest - 0x47) > 3)
            return QStringLiteral("%1: darkest text pixel is grey %2, not 0x47")
                .arg(button->objectName())
                .arg(darkest);
        if (brightest > 0x82)
            return QStringLiteral("%1: something brighter than the face: %2")
                .arg(button->objectName())
                .arg(brightest);
        return QString();
    });
}

// An enabled text button: white text on the grey face.
QString showsWhiteText(QPushButton *button)
{
    return waitForLook(button, [button](const QImage &shown) {
        int brightest = 0;
        for (int y = 4; y < shown.height() - 4; ++y)
            for (int x = 4; x < shown.width() - 4; ++x)
                brightest = qMax(brightest, qGray(shown.pixel(x, y)));
        return brightest >= 0xf0 ? QString()
                                 : QStringLiteral("%1: brightest pixel %2, no white text")
                                       .arg(button->objectName())
                                       .arg(brightest);
    });
}

// Where nothing of the tool box reacts to the pointer.
void parkPointer()
{
    QTest::mouseMove(toolBox(), QPoint(toolBox()->width() - 3, 3));
    QTest::qWait(50);
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowsWearTheDarkTheme();
    void disabledCalibrateText();
    void pictureButtonsWhileLinkDown_data();
    void pictureButtonsWhileLinkDown();
    void textButtonHeld_data();
    void textButtonHeld();
    void homeButtonWhileConnected();
    void setAsBeforeWhenStreamEnds();

private:
    MessageBoxCatcher *boxes = nullptr;
};

void TestLook::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display (run under Xvfb)");
    QVERIFY(mainWindow());
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    // The tool box follows once the main window is on screen.
    QTRY_VERIFY_WITH_TIMEOUT(toolBox()->isVisible(), 5000);
    QVERIFY(QTest::qWaitForWindowExposed(toolBox()));
}

void TestLook::init()
{
    boxes = new MessageBoxCatcher(this);
    // Nothing may cover the tool box on a screen without a window manager.
    toolBox()->raise();
    parkPointer();
}

void TestLook::cleanup()
{
    CaliApp::instance()->ptzSocket()->disconnectFromCamera();
    delete boxes;
    boxes = nullptr;
}

void TestLook::windowsWearTheDarkTheme()
{
    // The dialog's own background, a pixel of the main window's central area outside the
    // video frame, the frame itself, and the address field.
    QVERIFY2(onScreen(toolBox()).pixel(3, toolBox()->height() - 3) == Dialog,
             qPrintable(hex(onScreen(toolBox()).pixel(3, toolBox()->height() - 3))));
    mainWindow()->raise();
    QWidget *central = mainWindow()->centralWidget();
    const QString centralLook = waitForLook(central, [](const QImage &shown) {
        const QRgb corner = shown.pixel(3, 3);
        return corner == Dialog ? QString() : "central widget shows " + hex(corner);
    });
    toolBox()->raise();
    QVERIFY2(centralLook.isEmpty(), qPrintable(centralLook));
    auto *edit = toolBox()->findChild<QLineEdit *>(QStringLiteral("ipEdit"));
    QCOMPARE(hex(mostCommonColour(onScreen(edit))), hex(qRgb(0x11, 0x11, 0x11)));
}

void TestLook::disabledCalibrateText()
{
    QPushButton *calibrate = button(QStringLiteral("calibrateBtn"));
    QVERIFY(!calibrate->isEnabled());
    const QString why = showsDisabledText(calibrate);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestLook::pictureButtonsWhileLinkDown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("strip");
    QTest::addColumn<bool>("pointerOver");
    for (const bool over : {false, true}) {
        const char *where = over ? "under the pointer" : "pointer away";
        QTest::addRow("home %s", where) << "homeBtn"
                                        << "home.png" << over;
        QTest::addRow("plus %s", where) << "plusBtn"
                                        << "plus.png" << over;
        QTest::addRow("minus %s", where) << "minusBtn"
                                         << "minus.png" << over;
    }
}

void TestLook::pictureButtonsWhileLinkDown()
{
    QFETCH(QString, name);
    QFETCH(QString, strip);
    QFETCH(bool, pointerOver);

    QPushButton *picture = button(name);
    QVERIFY(!picture->isEnabled());
    if (pointerOver) {
        QTest::mouseMove(picture, picture->rect().center());
        QTest::mousePress(picture, Qt::LeftButton);
    }
    const QString why = showsDisabledTile(picture, strip);
    if (pointerOver)
        QTest::mouseRelease(picture, Qt::LeftButton);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestLook::textButtonHeld_data()
{
    QTest::addColumn<bool>("byPointer");
    QTest::addColumn<QRgb>("face");
    // The hover rule comes after the pressed rule, so the pointer's hover wins.
    QTest::newRow("held under the pointer") << true << Hover;
    QTest::newRow("held by the space key") << false << Pressed;
}

void TestLook::textButtonHeld()
{
    QFETCH(bool, byPointer);
    QFETCH(QRgb, face);

    QPushButton *connect = button(QStringLiteral("connectBtn"));
    QVERIFY2(faceIs(connect, Face).isEmpty(), qPrintable(faceIs(connect, Face)));
    QString why;
    if (byPointer) {
        QTest::mouseMove(connect, connect->rect().center());
        QTest::mousePress(connect, Qt::LeftButton, {}, connect->rect().center());
        QVERIFY(connect->isDown());
        why = faceIs(connect, face);
        // Let go outside the button, which is no click.
        QTest::mouseRelease(connect, Qt::LeftButton, {}, QPoint(-20, -20));
    } else {
        toolBox()->activateWindow();
        connect->setFocus();
        QTest::keyPress(connect, Qt::Key_Space);
        QVERIFY(connect->isDown());
        why = faceIs(connect, face);
        // Focus away first: a released space on the button would click it.
        connect->setDown(false);
        toolBox()->findChild<QLineEdit *>(QStringLiteral("ipEdit"))->setFocus();
    }
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(!connect->isDown());
    QCOMPARE(boxes->count(), 0);
}

void TestLook::homeButtonWhileConnected()
{
    CameraSim sim(SimAddress, {QStringLiteral("--no-stream")});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));

    // Connect as the operator does.
    auto *edit = toolBox()->findChild<QLineEdit *>(QStringLiteral("ipEdit"));
    edit->clear();
    QTest::keyClicks(edit, SimAddress);
    QPushButton *connect = button(QStringLiteral("connectBtn"));
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    QPushButton *home = button(QStringLiteral("homeBtn"));
    QTRY_VERIFY_WITH_TIMEOUT(home->isEnabled(), 6000);
    QCOMPARE(boxes->count(), 0);
    parkPointer();

    QVERIFY2(showsTile(home, QStringLiteral("home.png"), Top).isEmpty(),
             qPrintable(showsTile(home, QStringLiteral("home.png"), Top)));
    QTest::mouseMove(home, home->rect().center());
    QString why = showsTile(home, QStringLiteral("home.png"), Middle);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTest::mousePress(home, Qt::LeftButton, {}, home->rect().center());
    why = showsTile(home, QStringLiteral("home.png"), Bottom);
    QTest::mouseRelease(home, Qt::LeftButton, {}, home->rect().center());
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The press was a real click on a live link: the camera got its home command.
    QVERIFY2(!sim.waitForLine(QRegularExpression(QStringLiteral("^recv \\d+ 81 01 06 04 FF")), 3000)
                  .isEmpty(),
             "the camera got no home command");

    // An enabled text button shows white text on the grey face.
    QPushButton *calibrate = button(QStringLiteral("calibrateBtn"));
    parkPointer();
    why = showsWhiteText(calibrate);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // Another camera's address typed: the buttons that would drive this one look off until
    // Connect.
    edit->setText(QStringLiteral("127.0.40.11"));
    why = showsDisabledTile(home, QStringLiteral("home.png"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = showsDisabledText(calibrate);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    edit->setText(SimAddress);
    why = showsTile(home, QStringLiteral("home.png"), Top);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestLook::setAsBeforeWhenStreamEnds()
{
    // Focus Check's window wears the same theme: Set as Before looks disabled whenever there is
    // no figure to set, before a stream and after it ended.
    CameraSim sim(FocusCheckAddress, {QStringLiteral("--fps"), QStringLiteral("10")});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // Its record and session channel in a folder of the test's own: on the shared channel it
    // would hear the tool of this very process and follow that tool's camera instead.
    QTemporaryDir own;
    QVERIFY(own.isValid());
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_DATA_HOME", own.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", own.path().toLocal8Bit());
    FocusWindow window;
    const auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_DATA_HOME", dataHome);
    restore("XDG_RUNTIME_DIR", runtimeDir);
    window.setGeometry(0, 0, 790, 560);
    window.show();
    window.raise();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(&window, QPoint(5, 5));
    auto *before = window.findChild<QPushButton *>(QStringLiteral("beforeBtn"));
    QVERIFY(before);
    QString why = showsDisabledText(before);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    QTest::keyClicks(window.findChild<QLineEdit *>(QStringLiteral("ipEdit")), sim.address());
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("connectBtn")),
                      Qt::LeftButton);
    QTest::mouseMove(&window, QPoint(5, 5));
    // A figure of the sheet in view: there is something to set.
    QTRY_VERIFY_WITH_TIMEOUT(before->isEnabled(), 30000);
    why = showsWhiteText(before);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The camera is gone: so is the figure.
    sim.kill();
    auto *status = window.findChild<QLabel *>(QStringLiteral("statusLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Not connected"), 15000);
    QVERIFY2(!before->isEnabled(), "Set as Before is enabled with no stream");
    why = showsDisabledText(before);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(boxes->count(), 0);
}

QUILLMERA_APP_TEST_MAIN(TestLook)

#include "tst_look.moc"
