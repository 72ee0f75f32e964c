// Focus Check's record and what decides it, without a camera: the rows of focus-history.csv
// read back as CSV, the report's PDF as text, a check's before and after as the window keeps
// them, when a figure has settled, how figures are shown, where the window opens, and the
// command line.
#include "checkkeeper.h"
#include "checkreport.h"
#include "figuretext.h"
#include "focusarguments.h"
#include "focushistory.h"
#include "settlewatch.h"
#include "windowplacement.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A plain RFC 4180 reader, apart from the program's own.
QVector<QStringList> readCsv(const QString &path)
{
    // A file that cannot be opened gives no rows, so a caller that compares the number of rows
    // first fails there and does not index into nothing.
    QFile file(path);
    // Opened without QIODevice::Text: the CRLF that ends a row must reach the loop below unchanged
    // on any platform.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    // A row is stored only when its CRLF is met outside quotes. A last line without one is
    // dropped, so the row count also checks that the writer ended its last row.
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The doubled quote has to be tried before the single one, or it would close and reopen
        // the field and lose the quote character. With it, "north ""gate""" gives north "gate". An
        // empty quoted field still works, as its first quote is met outside quotes and only
        // toggles.
        if (inQuotes && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == ',') {
            row << field;
            field.clear();
        } else if (!inQuotes && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            // Inside quotes commas and line breaks land here as plain text, which is how a camera
            // name of two lines stays one field.
            field += c;
        }
    }
    return rows;
}

// A figure of 0 or less is invalid, which is how the series in settle_data() write a second
// without a figure. The lp/mm is fixed at twice the MTF50, so 0.0928 has to come back as 0.1856 in
// the record and as 0.19 in the report.
focus::Figure figure(double mtf50, double uncertainty = 0.0001)
{
    focus::Figure f;
    f.valid = mtf50 > 0;
    f.mtf50 = mtf50;
    f.mtf50Uncertainty = uncertainty;
    f.lpPerMm = mtf50 * 2;
    f.edges = 16;
    f.pictures = 25;
    return f;
}

// One analysed picture at a time the test chooses. The tests pass their own seconds to the keeper,
// so half a minute of pictures runs without waiting.
FocusReport reportAt(double time, double mtf50)
{
    FocusReport r;
    r.time = time;
    r.pictureSize = QSize(64, 36);
    r.sheetFound = mtf50 > 0;
    r.figure = figure(mtf50);
    r.paper = QStringLiteral("A4");
    r.toneCurve = QStringLiteral("gamma 2.2");
    if (r.sheetFound)
        r.edgeOutlines = {QPolygonF(QRectF(10, 10, 20, 10))};
    r.edgeMtf50 = {mtf50};
    return r;
}

// The same 64 x 36 that reportAt() gives as its picture size; the two are handed to the keeper
// together.
QImage picture()
{
    QImage image(64, 36, QImage::Format_Grayscale8);
    image.fill(180);
    return image;
}

// Demands a numeric offset such as +01:00: a local time written without one, or with Z, does not
// match. It serves the row stamped with the current time, whose exact text cannot be known
// beforehand.
const QRegularExpression
    IsoTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));

} // namespace

// QtTest runs the slots in the order they are declared and calls a _data slot before the test of
// the same name. The tests share nothing but the temporary folder.
class TestFocusRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsReadBack();
    void report();
    void keeperManual();
    void keeperCalibration_data();
    void keeperCalibration();
    void keeperNeverSettles();
    void settle_data();
    void settle();
    void figureText_data();
    void figureText();
    void placement_data();
    void placement();
    void arguments_data();
    void arguments();

private:
    // Each history gets a subfolder of its own here, so the rows counted in one test cannot come
    // from another.
    QTemporaryDir dir;
};

void TestFocusRecord::initTestCase()
{
    // A failure in initTestCase() makes QtTest leave out the other tests, so they may take the
    // folder for granted.
    QVERIFY(dir.isValid());
}

void TestFocusRecord::rowsReadBack()
{
    const FocusHistory history(dir.filePath("rows"));
    RecordedCheck a;
    // What a camera's name may hold: a CSV reader must get it back whole.
    a.camera = QStringLiteral("north \"gate\", k\u00e4mera\n2");
    // A fixed offset of 3600 s makes the expected text the same in whatever time zone the test
    // runs: 14:02:11+01:00, and 14:02:23 for the finish 12 s later.
    a.started = QDateTime(QDate(2025, 3, 1), QTime(14, 2, 11), Qt::OffsetFromUTC, 3600);
    a.finished = a.started.addSecs(12);
    a.before = CheckFigure::of(figure(0.0928, 0.0000068));
    a.after = CheckFigure::of(figure(0.2480, 0.000040));
    a.calibration = "completed";
    a.picture = QSize(1280, 720);
    a.paper = "A4";
    a.toneCurve = "gamma 2.2";
    // The sparse case: a refused calibration with no after figure, no picture size and no paper.
    // Its row must still have all 15 columns.
    RecordedCheck b;
    b.camera = "127.0.0.9";
    b.started = QDateTime::currentDateTime();
    b.finished = b.started;
    b.before = CheckFigure::of(figure(0.1249));
    b.calibration = "refused";
    QString error;
    QVERIFY2(history.append(a, picture(), picture(), &error), qPrintable(error));
    // The null image stands for an after picture that was never taken; no after snapshot may
    // appear for it.
    QVERIFY2(history.append(b, picture(), QImage(), &error), qPrintable(error));

    const QVector<QStringList> rows = readCsv(history.csvPath());
    // The header and two checks. The line break inside the first camera's name must not count as
    // the end of a row.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).join(','),
             QStringLiteral("camera,started,finished,before_mtf50,before_uncertainty,after_mtf50,"
                            "after_uncertainty,change_percent,verdict,calibration,picture,"
                            "lp_mm_before,lp_mm_after,paper,tone_curve"));
    const QStringList ra = rows.at(1);
    QCOMPARE(ra.size(), 15);
    QCOMPARE(ra.at(0), a.camera);
    QCOMPARE(ra.at(1), QStringLiteral("2025-03-01T14:02:11+01:00"));
    QCOMPARE(ra.at(2), QStringLiteral("2025-03-01T14:02:23+01:00"));
    // The full figures, not the ones shown.
    QCOMPARE(ra.at(3).toDouble(), 0.0928);
    QCOMPARE(ra.at(4).toDouble(), 0.0000068);
    QCOMPARE(ra.at(5).toDouble(), 0.2480);
    QCOMPARE(ra.at(6).toDouble(), 0.000040);
    // The change is relative to the before: (0.2480 - 0.0928) / 0.0928 = 1.67241, so 167.241 %.
    QVERIFY(qAbs(ra.at(7).toDouble() - 167.241) < 0.01);
    QCOMPARE(ra.mid(8, 3), (QStringList{"improved", "completed", "1280x720"}));
    QCOMPARE(ra.at(11).toDouble(), 0.1856);
    QCOMPARE(ra.mid(13), (QStringList{"A4", "gamma 2.2"}));
    const QStringList rb = rows.at(2);
    QCOMPARE(rb.size(), 15);
    QVERIFY2(IsoTime.match(rb.at(1)).hasMatch(), qPrintable(rb.at(1)));
    // No after: no after figures, no change, no verdict.
    QCOMPARE(rb.mid(5, 4), (QStringList{"", "", "", ""}));
    QCOMPARE(rb.at(9), QStringLiteral("refused"));

    QVERIFY(QFile::exists(history.snapshotPath(a, FocusHistory::Snapshot::Before)));
    QVERIFY(QFile::exists(history.snapshotPath(a, FocusHistory::Snapshot::After)));
    QVERIFY(!QFile::exists(history.snapshotPath(b, FocusHistory::Snapshot::After)));
    // The program reads its own rows back the same.
    const QVector<RecordedCheck> read = history.read(&error);
    // Now through the program's own reader, which has to undo the same quoting and turn the empty
    // after columns of the second row back into an invalid figure.
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).camera, a.camera);
    QCOMPARE(read.at(0).started, a.started);
    QCOMPARE(read.at(0).verdict(), QStringLiteral("improved"));
    QCOMPARE(read.at(1).calibration, QStringLiteral("refused"));
    QVERIFY(!read.at(1).after.valid);
}

void TestFocusRecord::report()
{
    RecordedCheck check;
    check.camera = "192.168.1.90";
    check.started = QDateTime(QDate(2025, 3, 1), QTime(14, 2, 11), Qt::OffsetFromUTC, 3600);
    check.finished = check.started.addSecs(12);
    check.before = CheckFigure::of(figure(0.0928, 0.0000068));
    check.after = CheckFigure::of(figure(0.2480, 0.000040));
    check.calibration = "completed";
    check.picture = QSize(1280, 720);
    check.paper = "A4";
    // A plain grey picture is enough, as the checks below look at the number of pages and the
    // words, not at the pictures.
    QImage shot(320, 180, QImage::Format_RGB32);
    shot.fill(Qt::gray);
    const QString pdf = dir.filePath("report.pdf");
    QString error;
    QVERIFY2(CheckReport::write(check, shot, shot, pdf, &error), qPrintable(error));

#if defined(Q_OS_WIN)
    // poppler's tools are this machine's, not Wine's: the Linux build reads the text.
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-" && file.size() > 10000);
#else
    QProcess info;
    info.start("pdfinfo", {pdf});
    // waitForFinished() is also false when the program could not be started, so a machine without
    // pdfinfo fails here with a message that names the package.
    QVERIFY2(info.waitForFinished(20000), "pdfinfo (poppler-utils) did not run");
    // The line break in the pattern belongs to the check: without it 10 or 12 pages would pass for
    // one.
    QVERIFY2(QString::fromUtf8(info.readAllStandardOutput())
                 .contains(QRegularExpression("Pages:\\s+1\\n")),
             "one page");
    QProcess text;
    // The dash sends the text to standard output. simplified() then turns runs of spaces and line
    // breaks into single spaces, so a phrase is found however the page lays it out.
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(20000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    // The lp/mm figures follow from figure(): 2 x 0.0928 = 0.1856, shown as 0.19, and 2 x 0.2480 =
    // 0.496, shown as 0.50.
    for (const QString &expected :
         {QStringLiteral("Focus report"), QStringLiteral("192.168.1.90"),
          QStringLiteral("2025-03-01 14:02:11+01:00"), QStringLiteral("2025-03-01 14:02:23+01:00"),
          QStringLiteral("1280 \u00d7 720"),
          QStringLiteral("0.0928 \u00b1 0.0005 cycles per pixel (0.19 lp/mm on the sheet)"),
          QStringLiteral("0.2480 \u00b1 0.0012 cycles per pixel (0.50 lp/mm on the sheet)"),
          QStringLiteral("+167.2 % \u00b1 1.4 %"), QStringLiteral("An improvement"),
          QStringLiteral("completed: the camera reported the calibration done"),
          QStringLiteral("Before"), QStringLiteral("After")})
        QVERIFY2(words.contains(expected), qPrintable(expected + " not in: " + words));
#endif
}

void TestFocusRecord::keeperManual()
{
    const FocusHistory history(dir.filePath("manual"));
    CheckKeeper keeper(history);
    QSignalSpy recorded(&keeper, &CheckKeeper::recorded);
    keeper.setCamera("cam-a");
    QVERIFY(!keeper.hasLiveFigure(0));
    for (int i = 0; i < 10; ++i)
        keeper.addReport(reportAt(i * 0.1, 0.10), picture());
    // The last report is from 0.9 s. At 1.0 s it still counts as live, at 5.0 s it is too old: the
    // age is judged by the time passed in, not by the machine's clock.
    QVERIFY(keeper.hasLiveFigure(1.0));
    QVERIFY(!keeper.hasLiveFigure(5.0));
    keeper.setBefore(1.0);
    QCOMPARE(int(keeper.phase()), int(CheckKeeper::Phase::Open));
    QCOMPARE(keeper.check().before.mtf50, 0.10);
    // A second click on Set as Before is a new check: the first is kept as it was.
    keeper.addReport(reportAt(2.0, 0.11), picture());
    // The reports of 0.10 ended 1.1 s before this one. The new before must be exactly 0.11, so
    // they may no longer have a part in it.
    keeper.setBefore(2.0);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(recorded.last().at(0).value<RecordedCheck>().before.mtf50, 0.10);
    QCOMPARE(keeper.check().before.mtf50, 0.11);
    keeper.addReport(reportAt(3.0, 0.25), picture());
    QVERIFY(keeper.canTakeAfter(3.0));
    // The after completes the check, which is recorded at once, without the wait for a settled
    // figure that follows a calibration.
    keeper.takeAfter(3.0);
    QCOMPARE(recorded.count(), 2);
    QCOMPARE(keeper.check().verdict(), QStringLiteral("improved"));
    QCOMPARE(keeper.check().calibration, QStringLiteral("none"));
    // Another camera: the next before is its own, and an open check of the first is kept.
    keeper.addReport(reportAt(4.0, 0.2), picture());
    keeper.setBefore(4.0);
    // Changing the camera closes the open check, which has no after yet, and forgets the live
    // figure: at 4.0 s, the very time of the last report, there is none any more.
    keeper.setCamera("cam-b");
    QCOMPARE(recorded.count(), 3);
    QCOMPARE(int(keeper.phase()), int(CheckKeeper::Phase::None));
    QVERIFY(!keeper.hasLiveFigure(4.0));

    // Read back from the file, to show that the three signals stand for three rows in the same
    // order.
    const QVector<RecordedCheck> rows = history.read();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).before.mtf50, 0.10);
    QVERIFY(!rows.at(0).after.valid);
    QCOMPARE(rows.at(1).after.mtf50, 0.25);
    QCOMPARE(rows.at(1).paper, QStringLiteral("A4"));
    // The row was written because of the change to cam-b, yet it has to carry the camera that was
    // measured.
    QCOMPARE(rows.at(2).camera, QStringLiteral("cam-a"));
}

void TestFocusRecord::keeperCalibration_data()
{
    // The outcome is the text passed to calibrationEnded() and expected in the record. Without an
    // acknowledgement calibrationStarted() is not called at all, and the end comes on its own.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("after");
    QTest::newRow("completed") << "completed" << true << true;
    QTest::newRow("refused after the acknowledgement") << "refused" << true << false;
    QTest::newRow("refused in its place") << "refused" << false << false;
    QTest::newRow("link lost") << "link lost" << true << false;
}

void TestFocusRecord::keeperCalibration()
{
    QFETCH(QString, outcome);
    QFETCH(bool, acknowledged);
    QFETCH(bool, after);
    // The data row's name is part of the folder, so that the single row expected at the end is
    // this case's own.
    const FocusHistory history(dir.filePath("calibration-" + QString(QTest::currentDataTag())));
    CheckKeeper keeper(history);
    QSignalSpy recorded(&keeper, &CheckKeeper::recorded);
    keeper.setCamera("cam");
    // One simulated clock runs through the whole test, in steps of 0.04 s, or 25 pictures a
    // second. It must not go back between the phases.
    double t = 0;
    for (; t < 3; t += 0.04)
        keeper.addReport(reportAt(t, 0.0928), picture());
    if (acknowledged) {
        keeper.calibrationStarted(t);
        QCOMPARE(int(keeper.phase()), int(CheckKeeper::Phase::Calibrating));
        // The camera defocuses while it calibrates: the before is from just before it.
        for (const double end = t + 1; t < end; t += 0.04)
            keeper.addReport(reportAt(t, 0.03), picture());
    }
    // In the case without an acknowledgement this is the first the keeper hears of a calibration,
    // and it has to take the before from the live figure at this moment.
    keeper.calibrationEnded(outcome, t);
    if (after) {
        // Only a completed calibration waits for an after. Nothing may be recorded until the new
        // figure has settled.
        QCOMPARE(int(keeper.phase()), int(CheckKeeper::Phase::Settling));
        QCOMPARE(recorded.count(), 0);
        // A second of the new focus, then steady: settled three seconds later.
        for (int i = 0; i < 25 * 10 && recorded.isEmpty(); ++i, t += 0.04)
            keeper.addReport(reportAt(t, i < 25 ? 0.2 : 0.2480), picture());
        // The loop allows 250 pictures, ten seconds, and stops at the first record. Without that
        // bound a figure that failed to settle would hang the test.
        QCOMPARE(recorded.count(), 1);
    }
    // The other outcomes get here without a further report: calibrationEnded() itself must have
    // recorded the check.
    QCOMPARE(recorded.count(), 1);
    const RecordedCheck check = recorded.first().at(0).value<RecordedCheck>();
    QCOMPARE(check.calibration, outcome);
    // Exact, although 0.03 was reported for a second before the end in the acknowledged cases: a
    // single such picture averaged in would show.
    QCOMPARE(check.before.mtf50, 0.0928);
    QCOMPARE(check.after.valid, after);
    if (after) {
        // Likewise none of the 25 pictures at 0.2 may be left in the after.
        QCOMPARE(check.after.mtf50, 0.2480);
        QCOMPARE(check.verdict(), QStringLiteral("improved"));
        QVERIFY(!keeper.settleTimedOut());
        QVERIFY(QFile::exists(history.snapshotPath(check, FocusHistory::Snapshot::After)));
    }
    QVERIFY(QFile::exists(history.snapshotPath(check, FocusHistory::Snapshot::Before)));
    QCOMPARE(history.read().size(), 1);
}

void TestFocusRecord::keeperNeverSettles()
{
    const FocusHistory history(dir.filePath("unsettled"));
    CheckKeeper keeper(history);
    QSignalSpy recorded(&keeper, &CheckKeeper::recorded);
    keeper.setCamera("cam");
    double t = 0;
    for (; t < 2; t += 0.04)
        keeper.addReport(reportAt(t, 0.1), picture());
    // Started and ended at the same moment, about 2 s, so the time allowed for settling is counted
    // from there.
    keeper.calibrationStarted(t);
    keeper.calibrationEnded("completed", t);
    // A figure that swings by 10 % each second never settles.
    for (int i = 0; t < 25 && recorded.isEmpty(); ++i, t += 0.04) {
        // The integer division picks the second: pictures 0 to 24 give 0.20, 25 to 49 give 0.22,
        // 50 to 74 give 0.20 again.
        keeper.addReport(reportAt(t, (i / 25) % 2 ? 0.22 : 0.20), picture());
        keeper.tick(t);
    }
    QCOMPARE(recorded.count(), 1);
    QVERIFY(keeper.settleTimedOut());
    // Given up neither early nor much late. The loop above ends at 25 s, so MaxSeconds has to stay
    // well below 23 or that limit must grow with it.
    QVERIFY(t >= 2 + SettleWatch::MaxSeconds - 0.1 && t < 2 + SettleWatch::MaxSeconds + 1.5);
    // Giving up does not lose the measurement: the check still gets an after, and settleTimedOut()
    // tells it from a settled one.
    QVERIFY(keeper.check().after.valid);
}

void TestFocusRecord::settle_data()
{
    QTest::addColumn<QVector<double>>("medians"); // one a second from 0 s on; 0: no figure
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("at"); // when it was reached, -1: not within the series
    using S = SettleWatch::State;
    // The median at 0 s does not count, so the steady run starts at 1 s and is three seconds long
    // at 4 s. In the next case it starts at 2 s and ends at 5 s.
    QTest::newRow("steady") << QVector<double>{0.25, 0.25, 0.25, 0.25, 0.25, 0.25}
                            << int(S::Settled) << 4.0;
    // The first second after the start still holds old pictures; then stable from 2 s.
    QTest::newRow("a step, then steady")
        << QVector<double>{0.1, 0.18, 0.25, 0.25, 0.25, 0.25} << int(S::Settled) << 5.0;
    // The values spread over 0.001, ten times the uncertainty of 0.0001 that settle() passes, and
    // must still count as steady.
    QTest::newRow("within the uncertainty")
        << QVector<double>{0.25, 0.2505, 0.2495, 0.2502, 0.25} << int(S::Settled) << 4.0;
    // The second without a figure, at 2 s, throws away the run begun at 1 s. A new one starts at 3
    // s and is complete at 6 s.
    QTest::newRow("a gap starts the run again")
        << QVector<double>{0.25, 0.25, 0.0, 0.25, 0.25, 0.25, 0.25} << int(S::Settled) << 6.0;
    // Steps of 0.01 are 4 to 5 % of the figure: neighbours look alike, but no three seconds hold
    // still. This is the case that goes on to the time limit in settle().
    QTest::newRow("drifting") << QVector<double>{0.20, 0.21, 0.22, 0.23, 0.24, 0.25}
                              << int(S::Waiting) << -1.0;
}

void TestFocusRecord::settle()
{
    QFETCH(QVector<double>, medians);
    QFETCH(int, state);
    QFETCH(double, at);
    SettleWatch watch;
    // Started at 10 s rather than 0, so that a mix-up of absolute time and time since the start
    // would show.
    watch.start(10.0);
    double reached = -1;
    SettleWatch::State last = SettleWatch::State::Waiting;
    for (int i = 0; i < medians.size() && last == SettleWatch::State::Waiting; ++i) {
        // Medians arrive just after the full second. The 0.02 s is within the 0.1 s allowed below:
        // 4.02 passes for 4.0.
        const double time = 10.0 + i + 0.02;
        last = watch.add(time, figure(medians.at(i), 0.0001));
        if (last != SettleWatch::State::Waiting)
            reached = time - 10.0;
    }
    QCOMPARE(int(last), state);
    if (at >= 0)
        QVERIFY2(qAbs(reached - at) < 0.1, qPrintable(QString::number(reached)));
    // What has not settled is given up at the bound.
    if (last == SettleWatch::State::Waiting)
        QCOMPARE(int(watch.state(10.0 + SettleWatch::MaxSeconds + 0.1)),
                 int(SettleWatch::State::TimedOut));
}

void TestFocusRecord::figureText_data()
{
    QTest::addColumn<double>("mtf50");
    QTest::addColumn<double>("uncertainty");
    QTest::addColumn<QString>("text");
    // A second of nearly equal pictures: the floor, not millionths.
    QTest::newRow("tiny") << 0.0928 << 0.0000068 << "0.0928 \u00b1 0.0005";
    // An uncertainty whose first digit is 1 keeps two digits, here 0.0012, while the 0.0005 above
    // has one. The figure is shown to as many decimals as its uncertainty.
    QTest::newRow("small") << 0.2480 << 0.000040 << "0.2480 \u00b1 0.0012";
    // 0.0043 is large enough to be shown as it is, rounded to one digit, and the figure keeps its
    // closing zeros to match: 0.200.
    QTest::newRow("real") << 0.2000 << 0.0043 << "0.200 \u00b1 0.004";
    QTest::newRow("leading one") << 0.1500 << 0.0148 << "0.150 \u00b1 0.015";
}

void TestFocusRecord::figureText()
{
    QFETCH(double, mtf50);
    QFETCH(double, uncertainty);
    QFETCH(QString, text);
    QCOMPARE(FigureText::withUncertainty(mtf50, uncertainty), text);
    // The uncertainty alone must read the same as the part after the plus-minus sign, so the two
    // functions cannot drift apart in their rounding.
    QCOMPARE(FigureText::uncertainty(mtf50, uncertainty), text.section(QChar(0xb1), 1).trimmed());
}

void TestFocusRecord::placement_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("mainWindow");
    QTest::addColumn<QRect>("toolBox");
    // 2: clear of both windows; 1: of the tool box; 0: there is no room for that.
    QTest::addColumn<int>("clear");
    // A default QRect is not valid, which placement() takes as a window that is not there.
    const QRect none;
    // 1366 x 768 at a scale of 1.5, less a panel: 910 x 480 device-independent pixels.
    QTest::newRow("scaled small screen, alone") << QRect(0, 0, 910, 480) << none << none << 2;
    // To the right of the tool box 730 pixels are free, from 1190 on, and the smallest window with
    // its frame needs 564.
    QTest::newRow("1920x1080 beside the tool")
        << QRect(0, 0, 1920, 1040) << QRect(0, 0, 900, 560) << QRect(910, 0, 280, 560) << 2;
    // Only 56 pixels remain right of the tool box and 108 below the main window, so the main
    // window has to be covered, but the 1010 pixels left of the tool box keep that one clear.
    QTest::newRow("1366x768 with the tool's windows over most")
        << QRect(0, 0, 1366, 728) << QRect(0, 0, 1000, 620) << QRect(1010, 0, 300, 700) << 1;
    // The tool box leaves 500 pixels at its left, 20 at its right and 40 below: too little for 564
    // x 370 on any side.
    QTest::newRow("800x600 covered")
        << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600) << QRect(500, 0, 280, 560) << 0;
}

void TestFocusRecord::placement()
{
    QFETCH(QRect, available);
    QFETCH(QRect, mainWindow);
    QFETCH(QRect, toolBox);
    QFETCH(int, clear);
    // The tool box gets the far larger number: where not both can stay clear, the cases expect the
    // main window to be covered first.
    QVector<WindowPlacement::Obstacle> obstacles;
    if (mainWindow.isValid())
        obstacles.append({mainWindow, 1});
    if (toolBox.isValid())
        obstacles.append({toolBox, 100});
    const QSize minimum(560, 340);
    // Left, top, right, bottom: the frame adds 4 to the width and 30 to the height. The returned
    // place includes it, hence the same 4 and 30 in the checks below.
    const QMargins frame(2, 28, 2, 2);
    const QRect place =
        WindowPlacement::place(available, obstacles, QSize(980, 600), minimum, frame);
    QVERIFY2(available.contains(place), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(place.x())
                                                       .arg(place.y())
                                                       .arg(place.width())
                                                       .arg(place.height())));
    QVERIFY(place.width() >= minimum.width() + 4 && place.height() >= minimum.height() + 30);
    QVERIFY(place.width() <= 980 + 4 && place.height() <= 600 + 30);
    if (clear >= 1 && toolBox.isValid())
        QVERIFY(!place.intersects(toolBox));
    if (clear >= 2 && mainWindow.isValid())
        QVERIFY(!place.intersects(mainWindow));
    if (clear == 0) {
        // Over as little of the tool box as the room leaves: at its smallest, at the far side.
        QCOMPARE(place.size(), minimum + QSize(4, 30));
        // At the left edge the window ends at 564 and the tool box starts at 500, so 64 pixels of
        // overlap are the least possible.
        QCOMPARE(place.intersected(toolBox).width(), minimum.width() + 4 - toolBox.left());
    }
}

void TestFocusRecord::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("error"); // a part of it; empty: none
    using M = FocusArguments::Mode;
    QTest::newRow("window") << QStringList() << int(M::Window) << 5.0 << "";
    // The value after -platform must go with its option, and not be refused as a stray argument
    // the way a lone address is below.
    QTest::newRow("Qt's options pass")
        << QStringList{"-platform", "offscreen", "--style=fusion"} << int(M::Window) << 5.0 << "";
    QTest::newRow("measure") << QStringList{"--measure", "10.0.0.2"} << int(M::Measure) << 5.0
                             << "";
    // Without --seconds the default depends on the mode: 3 s to verify, 5 s to measure.
    QTest::newRow("verify") << QStringList{"--verify", "rtsp://10.0.0.2:8554/2"} << int(M::Verify)
                            << 3.0 << "";
    QTest::newRow("verify for 4 s")
        << QStringList{"--verify", "10.0.0.2", "--seconds", "4"} << int(M::Verify) << 4.0 << "";
    QTest::newRow("help") << QStringList{"--help"} << int(M::Help) << 5.0 << "";
    // From here on the rows expect an error. Their mode and seconds are only fillers, as
    // arguments() returns once the message has been compared.
    QTest::newRow("unknown option")
        << QStringList{"--verfy", "10.0.0.2"} << int(M::Window) << 5.0 << "unknown option --verfy";
    QTest::newRow("stray argument")
        << QStringList{"10.0.0.2"} << int(M::Window) << 5.0 << "unexpected argument";
    QTest::newRow("verify without camera")
        << QStringList{"--verify"} << int(M::Window) << 0.0 << "needs a camera";
    QTest::newRow("seconds alone") << QStringList{"--seconds", "3"} << int(M::Window) << 3.0
                                   << "goes with --measure or --verify";
    QTest::newRow("bad seconds") << QStringList{"--verify", "a", "--seconds", "0"} << int(M::Verify)
                                 << 0.0 << "from 1 to 3600";
    QTest::newRow("both") << QStringList{"--verify", "a", "--measure", "b"} << int(M::Verify) << 0.0
                          << "one at a time";
}

void TestFocusRecord::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(double, seconds);
    QFETCH(QString, error);
    const FocusArguments parsed = FocusArguments::parse(args);
    if (!error.isEmpty()) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        return;
    }
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(int(parsed.mode), mode);
    // Help measures nothing, so its seconds are left unchecked.
    if (mode != int(FocusArguments::Mode::Help))
        QCOMPARE(parsed.seconds, seconds);
}

// The report puts text on a page, and Qt's fonts need a GUI application object, so the guiless
// main would not do here.
QTEST_MAIN(TestFocusRecord)
#include "tst_focusrecord.moc"
