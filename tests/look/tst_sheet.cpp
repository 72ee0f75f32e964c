// The calibration sheet as a reader of the PDF sees it: page size, no raster images, the
// procedure's text, the Siemens star where the layout has it, and the sheet found in the
// rendered page by the finder, its paper read.
#include "sheetfinder.h"
#include "sheetlayout.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

namespace {

struct Run
{
    bool ok = false;
    QString output;
    QString error;
};

Run run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(10000)) {
        result.error = program + " did not start: " + process.errorString();
        return result;
    }
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        result.error = program + " did not finish within 60 s";
        return result;
    }
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(process.readAllStandardError());
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        result.error = QStringLiteral("%1 %2 failed (exit %3): %4")
                           .arg(program, args.join(' '))
                           .arg(process.exitCode())
                           .arg(stderrText);
    return result;
}

const QStringList procedure = {
    "Step 1 - Print this sheet at full size (100 %).",
    "Step 2 - Find a level location and tape this sheet to the wall 1 meter from the camera "
    "lens.",
    "Step 3 - Plug your camera into the network and power. Turn the camera on.",
    "Step 4 - Connect to the camera in the recalibration tool; its preview must show this sheet.",
    "Step 5 - Press Calibrate in the tool's Tool Box.",
};

// Dark (true) or light at points on a circle around the centre, counter-clockwise.
QVector<bool> ringSamples(const QImage &page, QPointF centre, double radius, int count)
{
    QVector<bool> dark;
    for (int n = 0; n < count; ++n) {
        const double angle = 2 * M_PI * n / count;
        // The pixel that contains the point.
        const QPoint at(int(std::floor(centre.x() + radius * std::cos(angle))),
                        int(std::floor(centre.y() - radius * std::sin(angle))));
        dark << (qGray(page.pixel(at)) < 128);
    }
    return dark;
}

} // namespace

class TestSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sheet_data();
    void sheet();

private:
    QTemporaryDir dir;
};

void TestSheet::initTestCase()
{
    QVERIFY(dir.isValid());
    for (const char *tool : {"pdfinfo", "pdfimages", "pdftotext", "pdftoppm"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QString::fromLatin1(tool) + " is missing: install poppler-utils"));
}

void TestSheet::sheet_data()
{
    QTest::addColumn<QStringList>("options"); // of the generator; empty: the build's own sheet
    QTest::addColumn<QSizeF>("pagePoints");
    const QSizeF a4(595.276, 841.890), letter(612, 792);
    QTest::newRow("a4 default") << QStringList{} << a4;
    QTest::newRow("letter") << QStringList{"--letter"} << letter;
    QTest::newRow("built next to the program")
        << QStringList{"built"} << (BUILT_SHEET_LETTER ? letter : a4);
}

void TestSheet::sheet()
{
    QFETCH(QStringList, options);
    QFETCH(QSizeF, pagePoints);

    QString pdf;
    if (options == QStringList{"built"}) {
        pdf = QStringLiteral(BUILT_SHEET);
        QVERIFY2(QFile::exists(pdf), qPrintable(pdf + " was not made by the build"));
    } else {
        pdf = dir.filePath(QStringLiteral("sheet%1.pdf").arg(options.join(QString())));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Qt's offscreen platform leaves its screen behind at exit; in a sanitizer build that
        // would fail the tool, as it would at build time.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + ":detect_leaks=0");
        const Run made = run(QStringLiteral(SHEET_TOOL), options + QStringList{pdf}, env);
        QVERIFY2(made.ok, qPrintable(made.error));
    }

    // A valid one-page PDF of the page size asked for.
    const Run info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.ok, qPrintable(info.error));
    QVERIFY2(info.output.contains(QRegularExpression(QStringLiteral("^Pages:\\s+1$"),
                                                     QRegularExpression::MultilineOption)),
             qPrintable(info.output));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                           QRegularExpression::MultilineOption)
            .match(info.output);
    QVERIFY2(size.hasMatch(), qPrintable(info.output));
    QVERIFY2(qAbs(size.captured(1).toDouble() - pagePoints.width()) < 1.0 &&
                 qAbs(size.captured(2).toDouble() - pagePoints.height()) < 1.0,
             qPrintable(QStringLiteral("page is %1 x %2 pts, expected %3 x %4")
                            .arg(size.captured(1), size.captured(2))
                            .arg(pagePoints.width())
                            .arg(pagePoints.height())));

    // Vector only: the image list has its two header lines and nothing else.
    const Run images = run(QStringLiteral("pdfimages"), {"-list", pdf});
    QVERIFY2(images.ok, qPrintable(images.error));
    const QStringList imageRows = images.output.trimmed().split('\n');
    QVERIFY2(imageRows.size() == 2, qPrintable("raster images in the sheet:\n" + images.output));

    // The procedure, the print check and the maker, as text.
    const Run text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(text.ok, qPrintable(text.error));
    // Compatibility form, so that typographic ligatures ("fi") read as their letters.
    const QString words = text.output.normalized(QString::NormalizationForm_KC).simplified();
    for (const QString &expected :
         procedure + QStringList{"Quillmera Auto-Focus Calibration Sheet",
                                 "Print at 100 % \u2014 do not fit to page"})
        QVERIFY2(words.contains(expected), qPrintable("missing on the sheet: " + expected));
    // Paper has no buttons below its text.
    QVERIFY2(!words.contains(QLatin1String("below")), "the sheet speaks of something below");

    // Rendered, the page holds the star where the layout has it: around circles about the
    // star's centre the sectors alternate dark and light, and opposite points agree, which they
    // do only if the star's centre is there.
    const int dpi = 72;
    const QString prefix =
        dir.filePath(QStringLiteral("page%1").arg(QTest::currentDataTag()).remove(' '));
    const Run render = run(QStringLiteral("pdftoppm"),
                           {"-r", QString::number(dpi), "-gray", "-singlefile", pdf, prefix});
    QVERIFY2(render.ok, qPrintable(render.error));
    const QImage page(prefix + ".pgm");
    QVERIFY2(!page.isNull(), "pdftoppm wrote no page");
    QCOMPARE(page.width(), qRound(pagePoints.width()));
    QCOMPARE(page.height(), qRound(pagePoints.height()));
    const bool letter = pagePoints.width() > 600;
    const SheetLayout layout = letter ? SheetLayout::letter() : SheetLayout::a4();
    const double pixelsPerMm = dpi / 25.4;
    const QPointF centre = layout.starCentreMm() * pixelsPerMm;
    for (const double share : {0.5, 0.7, 0.9}) {
        const double radiusMm = share * layout.starRadiusMm();
        const int count = 720;
        const QVector<bool> dark = ringSamples(page, centre, radiusMm * pixelsPerMm, count);
        int changes = 0, darkCount = 0, symmetric = 0;
        for (int n = 0; n < count; ++n) {
            changes += dark[n] != dark[(n + 1) % count];
            darkCount += dark[n];
            symmetric += dark[n] == dark[(n + count / 2) % count];
        }
        const QString where = QStringLiteral("at %1 mm from the star's centre: ").arg(radiusMm);
        QVERIFY2(changes >= 44 && changes <= 52,
                 qPrintable(where + QString::number(changes) + " dark/light changes"));
        QVERIFY2(darkCount > count * 0.4 && darkCount < count * 0.6,
                 qPrintable(where + QString::number(darkCount) + " of 720 samples dark"));
        QVERIFY2(symmetric > count * 0.9,
                 qPrintable(where + "only " + QString::number(symmetric) +
                            " of 720 opposite samples agree: the star is off centre"));
    }

    // What is printed is what the finder looks for, on either paper and by either build: found,
    // all its regions given, the paper read from its code.
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    for (const SheetLayout &finder : {SheetLayout::a4(), SheetLayout::letter()}) {
        const SheetSighting s = SheetFinder(finder).find(grey);
        QVERIFY(s.found);
        QCOMPARE(s.edgeRegions.size(), layout.edgeRegionsMm().size());
        QCOMPARE(s.paper, layout.paperName());
        const QPointF placed = s.sheetToImage.map(layout.squares().first().centre);
        QVERIFY(QLineF(placed, layout.squares().first().centre * pixelsPerMm).length() < 1);
    }
}

QTEST_GUILESS_MAIN(TestSheet)
#include "tst_sheet.moc"
