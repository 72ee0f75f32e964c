// The Quillmera Focus Check window against camera-sim under X: the live picture with the
// sheet's regions outlined, the figure, the graph, and the change since "before" once the
// camera has calibrated. Screenshots of both states are left in the test's folder.
#include "focushistory.h"
#include "focustestcamera.h"
#include "focuswindow.h"
#include "historydialog.h"
#include "pictureview.h"
#include "sharpnessgraph.h"
#include "sharpnessscale.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Pixels of the picture view's area drawn in this colour (within a little of it).
int pixelsOf(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 12 &&
                std::abs(c.green() - colour.green()) <= 12 &&
                std::abs(c.blue() - colour.blue()) <= 12)
                ++count;
        }
    }
    return count;
}

QRect areaOf(QWidget *widget, QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

double figureOf(QLabel *label)
{
    bool ok = false;
    const double value = label->text().toDouble(&ok);
    return ok ? value : 0;
}

// Stands in for the desktop's PDF viewer.
class ReportOpener : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { opened << url; }

public:
    QList<QUrl> opened;
};

} // namespace

class TestFocusWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void beforeAndAfterCalibration();
    void noSheetInView();

private:
    QTemporaryDir data;
    template <typename T = QWidget> T *widget(FocusWindow &window, const char *name)
    {
        T *w = window.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no %s in the window", name);
        return w;
    }
};

void TestFocusWindow::initTestCase()
{
    // The test's screen is 800 x 600.
    QVERIFY(QGuiApplication::primaryScreen()->geometry().width() >= 780);
    // The record and the session's channel in folders of the test's own.
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", data.path().toLocal8Bit());
}

void TestFocusWindow::beforeAndAfterCalibration()
{
    FocusTestCamera camera(QStringLiteral("127.0.160.10"), 2.0);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    // As the camera starts: wide, the whole sheet in view.
    FocusWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Quillmera Focus Check"));
    window.setGeometry(5, 5, 790, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *view = widget<PictureView>(window, "pictureView");
    auto *graph = widget<SharpnessGraph>(window, "sharpnessGraph");
    auto *figure = widget<QLabel>(window, "figureLabel");
    auto *lp = widget<QLabel>(window, "lpLabel");
    auto *verdict = widget<QLabel>(window, "verdictLabel");
    auto *before = widget<QPushButton>(window, "beforeBtn");
    QVERIFY(!before->isEnabled());

    QTest::keyClicks(widget<QLineEdit>(window, "ipEdit"), camera.sim().address());
    QTest::mouseClick(widget<QPushButton>(window, "connectBtn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!view->picture().isNull(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(figureOf(figure) > 0, 20000);
    // Some seconds of graph.
    QTRY_VERIFY_WITH_TIMEOUT(graph->pointCount() >= 8, 30000);
    QVERIFY(view->notice().isEmpty());
    // The camera logs its focus by the time it sends pictures.
    const double truthBefore = camera.truthMtf50();
    QVERIFY(truthBefore > 0);
    const double shownBefore = figureOf(figure);
    QVERIFY2(std::abs(shownBefore - truthBefore) / truthBefore < 0.10,
             qPrintable(QString("shown %1, truth %2").arg(shownBefore).arg(truthBefore)));
    QVERIFY2(lp->text().endsWith(QStringLiteral(" lp/mm on the sheet")), qPrintable(lp->text()));

    QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QStringLiteral("focuswindow-before.png"));
    const QRect picture = areaOf(view, &window);
    const QColor soft = SharpnessScale::colour(SharpnessScale::Grade::Soft);
    const int softBefore = pixelsOf(shot, picture, soft);
    QVERIFY2(softBefore > 100,
             qPrintable(QString("%1 pixels of the soft outline").arg(softBefore)));
    QVERIFY2(pixelsOf(shot, areaOf(graph, &window), QColor(0x6c, 0xb8, 0xf0)) > 20,
             "the graph's line");

    QVERIFY(before->isEnabled());
    QTest::mouseClick(before, Qt::LeftButton);
    QVERIFY(widget<QLabel>(window, "beforeLabel")->text().startsWith(QStringLiteral("Before: ")));
    // The same focus a few seconds on is no improvement, whatever the stream's noise.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(verdict->text(), QStringLiteral("No clear change: within the uncertainty"));
        QTest::qWait(1000);
    }

    QVERIFY2(camera.calibrate(), qPrintable(camera.calibrationError()));
    QTRY_COMPARE_WITH_TIMEOUT(verdict->text(),
                              QStringLiteral("An improvement: sharper than before"), 20000);
    QVERIFY(widget<QLabel>(window, "changeLabel")->text().startsWith(QLatin1Char('+')));
    // The figure settles over its one-second window, and the graph shows the step.
    QTest::qWait(2500);
    QVERIFY(figureOf(figure) > shownBefore);
    QVERIFY(camera.truthMtf50() > truthBefore);
    shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QStringLiteral("focuswindow-after.png"));
    const int softAfter = pixelsOf(shot, picture, soft);
    const int better =
        pixelsOf(shot, picture, SharpnessScale::colour(SharpnessScale::Grade::Fair)) +
        pixelsOf(shot, picture, SharpnessScale::colour(SharpnessScale::Grade::Sharp));
    QVERIFY2(
        softAfter < softBefore / 4 && better > 100,
        qPrintable(
            QString("soft %1 -> %2, fair or sharp %3").arg(softBefore).arg(softAfter).arg(better)));

    // Set as After closes the check into the record; the history view lists it and opens its
    // report.
    auto *after = widget<QPushButton>(window, "afterBtn");
    QVERIFY(after->isEnabled());
    QVERIFY(!widget<QPushButton>(window, "reportBtn")->isEnabled());
    QTest::mouseClick(after, Qt::LeftButton);
    QVERIFY(widget<QPushButton>(window, "reportBtn")->isEnabled());
    QVERIFY(!after->isEnabled());
    const QVector<RecordedCheck> rows = FocusHistory().read();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().camera, camera.sim().address());
    QCOMPARE(rows.first().calibration, QStringLiteral("none"));
    QCOMPARE(rows.first().verdict(), QStringLiteral("improved"));
    QVERIFY(std::abs(rows.first().before.mtf50 - truthBefore) / truthBefore < 0.10);
    HistoryDialog history{FocusHistory()};
    QCOMPARE(history.checkCount(), 1);
    ReportOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    QTest::mouseClick(history.findChild<QPushButton *>(QStringLiteral("openBtn")), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(opener.opened.size(), 1);
    QVERIFY(opener.opened.first().toLocalFile().endsWith(QStringLiteral(".pdf")));
    QVERIFY(QFileInfo(opener.opened.first().toLocalFile()).size() > 1000);
}

void TestFocusWindow::noSheetInView()
{
    FocusTestCamera camera(QStringLiteral("127.0.160.11"), 1.0);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    // As the camera starts: wide, the whole sheet in view.
    FocusWindow window;
    window.setGeometry(5, 5, 790, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *view = widget<PictureView>(window, "pictureView");
    auto *figure = widget<QLabel>(window, "figureLabel");
    QTest::keyClicks(widget<QLineEdit>(window, "ipEdit"), camera.sim().address());
    QTest::mouseClick(widget<QPushButton>(window, "connectBtn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(figureOf(figure) > 0, 30000);

    // The camera's picture goes black: the figure goes with the sheet, and says why.
    QVERIFY2(camera.powerOff(), qPrintable(camera.calibrationError()));
    QTRY_COMPARE_WITH_TIMEOUT(view->notice(), QStringLiteral("No calibration sheet in view"),
                              10000);
    QCOMPARE(widget<QLabel>(window, "detailLabel")->text(),
             QStringLiteral("No calibration sheet in view"));
    QCOMPARE(figureOf(figure), 0.0);
    QVERIFY(!widget<QPushButton>(window, "beforeBtn")->isEnabled());
    window.grab().save(QStringLiteral("focuswindow-nosheet.png"));
}

QTEST_MAIN(TestFocusWindow)
#include "tst_focuswindow.moc"
