// quillmera-focus --verify as a script runs it, against camera-sim: a camera that completes
// its calibration, one that refuses it, one that takes one controller at a time and has one,
// none at all, and a wrong command line. The line it prints, its exit status and its row in
// focus-history.csv, read back as CSV.
#include "childprocess.h"
#include "focustestcamera.h"
#include "historyrows.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#ifndef QUILLMERA_FOCUS_PATH
// Used when the build defines no path: the bare program name is then what verify() starts.
#define QUILLMERA_FOCUS_PATH "quillmera-focus"
#endif

namespace {

// What one run of the program left behind. The status stays -1 unless the program ended normally,
// so a run that never started, ran over its time or crashed cannot match an expected exit status.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// The values of the line `camera=A before=B ... calibration=C`; empty when it is not one.
QMap<QString, QString> fieldsOf(const QString &line)
{
    // The first five values hold no spaces, while the last takes the rest of the line. A dot does
    // not match a line break, so output of two lines gives no match and an empty map.
    static const QRegularExpression form(
        QStringLiteral("^camera=(\\S+) before=(\\S+) after=(\\S+) change=(\\S+) verdict=(\\S+) "
                       "calibration=(.+)$"));
    const QRegularExpressionMatch m = form.match(line.trimmed());
    QMap<QString, QString> fields;
    if (!m.hasMatch())
        return fields;
    const QStringList names = {"camera", "before", "after", "change", "verdict", "calibration"};
    // Capture 0 is the whole match, so names.at(0), "camera", takes capture 1.
    for (int i = 0; i < names.size(); ++i)
        fields.insert(names.at(i), m.captured(i + 1));
    return fields;
}

bool within(double measured, double truth, double share)
{
    return truth > 0 && std::abs(measured - truth) / truth < share;
}

} // namespace

// The tests share one data folder, and so one history file that grows from test to test. They
// therefore look at its last row or compare row counts, and do not expect an empty record.
class TestFocusVerify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void completes();
    void refused();
    void heldByAnotherController();
    void noCamera();
    void wrongCommandLine_data();
    void wrongCommandLine();

private:
    Run verify(const QStringList &args, int boundMs = 120000);
    QString recordPath() const
    {
        // Relative to the XDG_DATA_HOME that verify() hands the program; the two must stay in
        // step.
        return data.filePath("Quillmera/quillmera-focus/focus-history.csv");
    }

    QTemporaryDir data;
};

void TestFocusVerify::initTestCase()
{
    QVERIFY(data.isValid());
}

// Runs the program to its end, blocking the test, and gathers its exit status and both output
// streams.
Run TestFocusVerify::verify(const QStringList &args, int boundMs)
{
    ChildProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone: its record and runtime files land in the test's folder, not in
    // those of the user running the test.
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("XDG_RUNTIME_DIR", data.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLMERA_FOCUS_PATH), args);
    Run run;
    // Bounded well beyond the program's own limits.
    if (!process.waitForStarted(10000) || !process.waitForFinished(boundMs)) {
        // Failing to start and running too long both end here, with the status left at -1 and the
        // reason in err, where the tests' failure messages can show it.
        process.end();
        run.err = QStringLiteral("did not finish within %1 s").arg(boundMs / 1000);
        return run;
    }
    // An exit code means something only after a normal exit; a crash is reported as -1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestFocusVerify::completes()
{
    FocusTestCamera camera(QStringLiteral("127.0.170.10"), 2.0);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    // Read before the run, because the calibration changes the camera's focus and with it the
    // truth.
    const double truthBefore = camera.truthMtf50();
    QVERIFY(truthBefore > 0);
    const Run run = verify({"--verify", camera.sim().address()});
    const QString what =
        QStringLiteral("status %1\nstdout:\n%2\nstderr:\n%3").arg(run.status).arg(run.out, run.err);
    QCOMPARE(run.status, 0);
    // One line on stdout, and it is the check's.
    QCOMPARE(run.out.count('\n'), 1);
    const QMap<QString, QString> line = fieldsOf(run.out);
    QVERIFY2(!line.isEmpty(), qPrintable(what));
    // Read again now that the camera has calibrated: the "after" figure is held against this
    // value, not the earlier one.
    const double truthAfter = camera.truthMtf50();
    QVERIFY(truthAfter > truthBefore);
    const double before = line.value("before").toDouble();
    const double after = line.value("after").toDouble();
    qInfo("before %.4f (truth %.4f), after %.4f (truth %.4f), change %s", before, truthBefore,
          after, truthAfter, qPrintable(line.value("change")));
    QCOMPARE(line.value("camera"), camera.sim().address());
    QVERIFY2(within(before, truthBefore, 0.10), qPrintable(what));
    QVERIFY2(within(after, truthAfter, 0.10), qPrintable(what));
    // A leading plus, digits and exactly one decimal, such as +42.5%.
    QVERIFY2(QRegularExpression("^\\+\\d+\\.\\d%$").match(line.value("change")).hasMatch(),
             qPrintable(what));
    QCOMPARE(line.value("verdict"), QStringLiteral("improved"));
    QCOMPARE(line.value("calibration"), QStringLiteral("completed"));

    // The same check in the record, with its full figures.
    const auto rows = HistoryRows::read(recordPath());
    QVERIFY(!rows.isEmpty());
    // The newest check is the last row.
    const auto row = rows.last();
    QCOMPARE(row.value("camera"), camera.sim().address());
    // The printed line carries four decimals, so the record's figure is rounded the same way and
    // compared as text: 0.21347 would have to be printed as 0.2135.
    QCOMPARE(QString::number(row.value("before_mtf50").toDouble(), 'f', 4), line.value("before"));
    QCOMPARE(QString::number(row.value("after_mtf50").toDouble(), 'f', 4), line.value("after"));
    QVERIFY(row.value("before_uncertainty").toDouble() > 0);
    QCOMPARE(row.value("verdict"), QStringLiteral("improved"));
    QCOMPARE(row.value("calibration"), QStringLiteral("completed"));
    QCOMPARE(row.value("picture"), QStringLiteral("1280x720"));
    QVERIFY(row.value("lp_mm_after").toDouble() > row.value("lp_mm_before").toDouble());
    QVERIFY(QDateTime::fromString(row.value("finished"), Qt::ISODate) >=
            QDateTime::fromString(row.value("started"), Qt::ISODate));
    QVERIFY(!QDir(data.filePath("Quillmera/quillmera-focus/snapshots"))
                 .entryList({"*-127.0.170.10-after.png"})
                 .isEmpty());
}

// A refusal ends with status 5, yet the before figure is still measured, printed and recorded.
void TestFocusVerify::refused()
{
    // Its own focus, unlike the completing camera's: the row holds this camera's before.
    FocusTestCamera camera(QStringLiteral("127.0.170.11"), 1.5, {"--not-executable"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    const double truth = camera.truthMtf50();
    const Run run = verify({"--verify", camera.sim().address(), "--seconds", "2"});
    const QString what =
        QStringLiteral("status %1\nstdout:\n%2\nstderr:\n%3").arg(run.status).arg(run.out, run.err);
    QCOMPARE(run.status, 5);
    QVERIFY2(run.err.contains("refused the calibration (its reply: 90 6"), qPrintable(what));
    const QMap<QString, QString> line = fieldsOf(run.out);
    QVERIFY2(!line.isEmpty(), qPrintable(what));
    QCOMPARE(line.value("calibration"), QStringLiteral("refused"));
    // The printed line marks a missing value with a dash, which keeps its six fields parseable by
    // fieldsOf(); the record leaves the same columns empty.
    QCOMPARE(line.value("after"), QStringLiteral("-"));
    QCOMPARE(line.value("verdict"), QStringLiteral("-"));
    QVERIFY2(within(line.value("before").toDouble(), truth, 0.10), qPrintable(what));
    const auto rows = HistoryRows::read(recordPath());
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last().value("camera"), camera.sim().address());
    QCOMPARE(rows.last().value("calibration"), QStringLiteral("refused"));
    QVERIFY(within(rows.last().value("before_mtf50").toDouble(), truth, 0.10));
    QVERIFY(rows.last().value("after_mtf50").isEmpty());
    QVERIFY(rows.last().value("verdict").isEmpty());
}

void TestFocusVerify::heldByAnotherController()
{
    FocusTestCamera camera(QStringLiteral("127.0.170.12"), 2.0, {"--one-controller"});
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    // The tool holds the camera's one control connection.
    QTcpSocket tool;
    // This socket must stay open until verify() returns, or the camera's single place would be
    // free again.
    tool.connectToHost(camera.sim().address(), 5678);
    QVERIFY(tool.waitForConnected(5000));
    // A connection can be established before the simulator has accepted it. Waiting for its accept
    // line makes sure this socket, not the program's, holds the place.
    QVERIFY(!camera.sim().waitForLine(QRegularExpression("^accept 1 "), 5000).isEmpty());
    // Earlier tests may have left rows, so only the difference counts.
    const int rowsBefore = HistoryRows::read(recordPath()).size();
    const Run run = verify({"--verify", camera.sim().address(), "--seconds", "1"});
    QCOMPARE(run.status, 5);
    QVERIFY2(run.err.contains("closed the control connection") &&
                 run.err.contains("one control connection at a time") &&
                 run.err.contains("Quillmera Camera Recalibration Tool"),
             qPrintable(run.err));
    // Nothing was sent to the camera: no check to keep, the before still printed.
    QCOMPARE(HistoryRows::read(recordPath()).size(), rowsBefore);
    QCOMPARE(fieldsOf(run.out).value("calibration"), QStringLiteral("none"));
    // The program has already ended, so a short wait is enough to show that no calibration command
    // was logged.
    QVERIFY(camera.sim().waitForLine(QRegularExpression("focus calibration"), 200).isEmpty());
}

// No simulator is started for this address. The run ends with status 3, names the stream it tried
// and prints nothing on stdout.
void TestFocusVerify::noCamera()
{
    const Run run = verify({"--verify", "127.0.170.13", "--seconds", "1"});
    QCOMPARE(run.status, 3);
    QVERIFY2(run.err.contains("no stream at rtsp://127.0.170.13/1"), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

// Each message is a fragment to be found in stderr, not the full text.
void TestFocusVerify::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option")
        << QStringList{"--verfy", "127.0.0.1"} << "unknown option --verfy";
    QTest::newRow("no camera") << QStringList{"--verify"} << "--verify needs a camera";
    QTest::newRow("seconds out of range")
        << QStringList{"--verify", "127.0.0.1", "--seconds", "0"} << "--seconds needs";
}

void TestFocusVerify::wrongCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Never the window, which a script would wait on: it ends at once.
    const Run run = verify(args, 20000);
    // A run cut off at the 20 s bound returns -1 and fails here.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message) && run.err.contains("Usage: quillmera-focus"),
             qPrintable(run.err));
}

// The tests run in the order their slots are declared, after initTestCase() has checked the shared
// folder.
QTEST_MAIN(TestFocusVerify)
#include "tst_focusverify.moc"
