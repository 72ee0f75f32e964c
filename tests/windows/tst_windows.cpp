// The program's windows as Windows sees them: owner relations, the native window libvlc is
// handed, and what reaches the screen. Under Wine fonts differ from Windows', so colours and
// behaviour are checked here, not text metrics.
#include "apptestmain.h"
#include "appwidgets.h"
#include "fakevlc.h"
#include "fakevlcwindow.h"
#include "messageboxcatcher.h"
#include "pixels.h"

#include <QFrame>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <windows.h>

using namespace AppWidgets;

namespace {

HWND handle(QWidget *widget)
{
    return reinterpret_cast<HWND>(widget->winId());
}

// The theme's dark grey, give or take what a screen's colour depth rounds away.
bool isThemeGrey(const QColor &colour)
{
    return qAbs(colour.red() - 0x33) <= 2 && qAbs(colour.green() - 0x33) <= 2 &&
           qAbs(colour.blue() - 0x33) <= 2;
}

QFrame *previewFrame()
{
    return mainWindow()->findChild<QFrame *>(QStringLiteral("previewFrame"));
}

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void toolBoxOwnedByMainWindow();
    void previewWindowHandedToLibvlc();
    void colours();
};

void TestWindows::toolBoxOwnedByMainWindow()
{
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    QVERIFY(QTest::qWaitForWindowExposed(toolBox()));
    // Owned, the tool box stays above the main window and is minimised and restored with it.
    QCOMPARE(GetWindow(handle(toolBox()), GW_OWNER), handle(mainWindow()));
    QVERIFY(!GetWindow(handle(mainWindow()), GW_OWNER));
    QVERIFY(IsWindowVisible(handle(toolBox())));
}

void TestWindows::previewWindowHandedToLibvlc()
{
    MessageBoxCatcher boxes;
    FakeVlc::reset();
    QTcpServer camera;
    QVERIFY(camera.listen(QHostAddress("127.0.40.20"), 5678));
    control<QLineEdit>("ipEdit")->clear();
    QTest::keyClicks(control<QLineEdit>("ipEdit"), "127.0.40.20");
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QVERIFY(camera.waitForNewConnection(3000));
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('\n')));
    QVERIFY(FakeVlc::calls().contains("media_new_location rtsp://127.0.40.20/1"));

    const FakeVlcWindow::Seen seen = FakeVlcWindow::last();
    QFrame *frame = previewFrame();
    QVERIFY(seen.given);
    // A window of the stream's own, filling the frame, which hides it the moment a stop
    // begins.
    QCOMPARE(quintptr(GetParent(reinterpret_cast<HWND>(seen.handle))), quintptr(frame->winId()));
    QVERIFY2(seen.live && seen.visible, qPrintable(FakeVlcWindow::describe(seen)));
    // The frame fills the main window inside its 11-pixel margins.
    QCOMPARE(seen.clientSize, frame->size());
    QCOMPARE(seen.clientSize, QSize(461, 354));
    QCOMPARE(seen.topLevel, quintptr(mainWindow()->winId()));
    QCOMPARE(seen.topLevelTitle, QStringLiteral("Quillmera Camera Focus Recalibration Tool"));

    QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
    QVERIFY(!control("homeBtn")->isEnabled());
    // The stream's window is hidden at once; the player goes once its stop has ended.
    QVERIFY(!IsWindowVisible(reinterpret_cast<HWND>(seen.handle)));
    QTRY_COMPARE_WITH_TIMEOUT(FakeVlc::livePlayers(), 0, 5000);
}

void TestWindows::colours()
{
    // Off the main window, so the grab shows the main window's own pixels.
    toolBox()->move(500, 0);
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    mainWindow()->move(0, 0);
    QTest::qWait(200);
    const QImage window = Pixels::grab(mainWindow());
    QVERIFY(!window.isNull());
    // The dark grey margin around the frame, and the black frame itself.
    const QColor margin = window.pixelColor(4, 4);
    QVERIFY2(isThemeGrey(margin), qPrintable(margin.name()));
    QVERIFY2(Pixels::waitForBlack(previewFrame(), 3000), "the preview frame is black");

    // The tool box in the same dark theme.
    QVERIFY(QTest::qWaitForWindowExposed(toolBox()));
    const QImage panel = Pixels::grab(toolBox());
    QVERIFY2(isThemeGrey(panel.pixelColor(2, 2)), qPrintable(panel.pixelColor(2, 2).name()));

    // With no link the home button looks disabled: the glyph cut out of its tile is filled
    // in a grey close to the face's, not the dialog's.
    QWidget *home = control("homeBtn");
    QVERIFY(!home->isEnabled());
    const QImage tile = panel.copy(QRect(home->mapTo(toolBox(), QPoint(0, 0)), home->size()));
    const QImage strip(QStringLiteral(":/cali-assets/home.png"));
    int glyph = 0, faded = 0;
    for (int y = 4; y < 40; ++y) {
        for (int x = 4; x < 40; ++x) {
            if (qAlpha(strip.pixel(x, y)) != 0)
                continue;
            ++glyph;
            const QColor shown = tile.pixelColor(x, y);
            faded += qAbs(shown.red() - 0x66) <= 3 && qAbs(shown.green() - 0x66) <= 3 &&
                     qAbs(shown.blue() - 0x66) <= 3;
        }
    }
    QVERIFY2(glyph >= 40 && faded == glyph,
             qPrintable(QString("%1 of the glyph's %2 pixels faded; its centre is %3")
                            .arg(faded)
                            .arg(glyph)
                            .arg(tile.pixelColor(22, 22).name())));
}

QUILLMERA_APP_TEST_MAIN(TestWindows)

#include "tst_windows.moc"
