// quillmera-focus --measure through the whole chain: camera-sim's sheet blurred by a known
// Gaussian, its H.264 stream over RTSP, libvlc with the project's RTSP input, the measurement.
#include "camerasim.h"
#include "childprocess.h"
#include "focustestcamera.h"
#include "syntheticedge.h"
#include "syntheticview.h"

#include <QElapsedTimer>
#include <QtTest>

#ifndef QUILLMERA_FOCUS_PATH
#define QUILLMERA_FOCUS_PATH "quillmera-focus"
#endif

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
    bool finished = false;
};

// The program as a script runs it; the wait is bounded well beyond its own limits.
Run measure(const QString &target, int seconds)
{
    ChildProcess process;
    process.start(QStringLiteral(QUILLMERA_FOCUS_PATH),
                  {"--measure", target, "--seconds", QString::number(seconds)});
    Run run;
    run.finished = process.waitForStarted(10000) && process.waitForFinished((seconds + 60) * 1000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

struct Summary
{
    bool valid = false;
    double mtf50 = 0, mtf50p = 0, lpPerMm = 0;
    int edges = 0, pictures = 0;
};

// The last line, which alone has this exact form.
Summary summaryOf(const Run &run)
{
    static const QRegularExpression form(
        QStringLiteral("^mtf50=(\\S+) mtf50p=(\\S+) lp_mm=(\\S+) edges=(\\d+) pictures=(\\d+) "
                       "camera=\\S+ time=\\S+$"));
    const QStringList lines = run.out.trimmed().split(QLatin1Char('\n'));
    const QRegularExpressionMatch m = form.match(lines.last().trimmed());
    Summary s;
    if (!m.hasMatch())
        return s;
    s.valid = true;
    s.mtf50 = m.captured(1).toDouble();
    s.mtf50p = m.captured(2).toDouble();
    s.lpPerMm = m.captured(3).toDouble();
    s.edges = m.captured(4).toInt();
    s.pictures = m.captured(5).toInt();
    return s;
}

QString describe(const Run &run)
{
    return QStringLiteral("status %1\nstdout:\n%2\nstderr:\n%3")
        .arg(run.status)
        .arg(run.out, run.err);
}

} // namespace

class TestFocusMeasure : public QObject
{
    Q_OBJECT

private slots:
    void beforeAndAfterCalibration_data();
    void beforeAndAfterCalibration();
    void failures_data();
    void failures();
    void aWallOfMarkLikeSquares();
};

void TestFocusMeasure::beforeAndAfterCalibration_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("zoomInMs"); // towards tele at the camera's speed 7 before measuring

    // The whole sheet in view, as the camera starts and as an operator frames it at 1 m.
    QTest::newRow("wide") << "127.0.160.1" << 0;
    QTest::newRow("zoomed in a little") << "127.0.160.6" << 350;
}

void TestFocusMeasure::beforeAndAfterCalibration()
{
    QFETCH(QString, address);
    QFETCH(int, zoomInMs);

    FocusTestCamera camera(address, 2.0);
    QVERIFY2(camera.start(), qPrintable(camera.errorText()));
    if (zoomInMs > 0)
        QVERIFY2(camera.zoomIn(zoomInMs), qPrintable(camera.calibrationError()));
    const Run before = measure(camera.sim().address(), 4);
    // The camera logs its focus by the time it sends pictures.
    double sigmaBefore = 0;
    const double truthBefore = camera.truthMtf50(5000, &sigmaBefore);
    QVERIFY2(truthBefore > 0, qPrintable(camera.sim().lines().join('\n')));
    QVERIFY2(before.finished && before.status == 0, qPrintable(describe(before)));
    const Summary b = summaryOf(before);
    QVERIFY2(b.valid, qPrintable(describe(before)));
    QVERIFY2(b.edges > 0 && b.pictures > 0 && b.lpPerMm > 0, qPrintable(describe(before)));
    // At least a second a line, and the summary after them.
    QVERIFY2(before.out.count(QStringLiteral("\nt=")) >= 4, qPrintable(describe(before)));
    // libvlc's own messages (no sound server here) stay off the terminal.
    static const QRegularExpression vlcMessage(QStringLiteral("(^|\\n)\\[[0-9a-f]+\\] "));
    QVERIFY2(!before.err.contains(vlcMessage), qPrintable(describe(before)));
    const double errorBefore = (b.mtf50 - truthBefore) / truthBefore;
    // The sensor's square pixels lower the picture's MTF a little below the logged Gaussian's.
    const double sensorBefore = focus::SyntheticEdge::pixelAreaMtf50(sigmaBefore, 5);
    qInfo(
        "before: measured %.4f, truth %.4f (%+.1f %%), with the pixels' aperture %.4f (%+.1f %%), "
        "%d edges in %d pictures",
        b.mtf50, truthBefore, 100 * errorBefore, sensorBefore,
        100 * (b.mtf50 - sensorBefore) / sensorBefore, b.edges, b.pictures);
    QVERIFY2(std::abs(errorBefore) < 0.10, qPrintable(describe(before)));
    // Against the truth with the pixels' aperture the chain reads within half a per cent: held
    // to one and a half, as noise and the encoder may move it, never a fault.
    QVERIFY2(std::abs(b.mtf50 - sensorBefore) / sensorBefore < 0.015, qPrintable(describe(before)));

    QVERIFY2(camera.calibrate(), qPrintable(camera.calibrationError()));
    const Run after = measure(camera.sim().address(), 4);
    double sigmaAfter = 0;
    const double truthAfter = camera.truthMtf50(5000, &sigmaAfter);
    QVERIFY2(truthAfter > truthBefore, qPrintable(camera.sim().lines().join('\n')));
    QVERIFY2(after.finished && after.status == 0, qPrintable(describe(after)));
    const Summary a = summaryOf(after);
    QVERIFY2(a.valid, qPrintable(describe(after)));
    const double sensorAfter = focus::SyntheticEdge::pixelAreaMtf50(sigmaAfter, 5);
    qInfo("after: measured %.4f, truth %.4f (%+.1f %%), with the pixels' aperture %.4f (%+.1f %%), "
          "%d edges in %d pictures",
          a.mtf50, truthAfter, 100 * (a.mtf50 - truthAfter) / truthAfter, sensorAfter,
          100 * (a.mtf50 - sensorAfter) / sensorAfter, a.edges, a.pictures);
    // Nearly sharp, the pixels' aperture is a good part of the picture's blur: the figure holds
    // to the truth that includes it, as closely as before the calibration.
    QVERIFY2(std::abs(a.mtf50 - sensorAfter) / sensorAfter < 0.015, qPrintable(describe(after)));
    // Clearly higher: well over half the true gain shows in the figure.
    QVERIFY2(a.mtf50 - b.mtf50 > 0.5 * (truthAfter - truthBefore), qPrintable(describe(after)));
    QVERIFY2(a.lpPerMm > b.lpPerMm, qPrintable(describe(after)));
}

void TestFocusMeasure::failures_data()
{
    QTest::addColumn<bool>("withCamera");
    QTest::addColumn<QStringList>("cameraArgs");
    QTest::addColumn<bool>("powerOff"); // a black picture
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("no camera") << false << QStringList() << false << "127.0.160.2" << 3
                               << "no stream at rtsp://127.0.160.2/1";
    QTest::newRow("camera without a stream")
        << true << QStringList{"--no-stream"} << false << "127.0.160.3" << 3
        << "no stream at rtsp://127.0.160.3/1";
    // The RTSP input gives up on a server that never answers: a bounded wait.
    QTest::newRow("RTSP server that never answers")
        << true << QStringList{"--rtsp-mute"} << false << "127.0.160.4" << 3
        << "no stream at rtsp://127.0.160.4/1";
    QTest::newRow("no sheet in view") << true << QStringList() << true << "127.0.160.5" << 4
                                      << "no calibration sheet in view at rtsp://127.0.160.5/1";
}

void TestFocusMeasure::failures()
{
    QFETCH(bool, withCamera);
    QFETCH(QStringList, cameraArgs);
    QFETCH(bool, powerOff);
    QFETCH(QString, address);
    QFETCH(int, status);
    QFETCH(QString, message);

    QScopedPointer<FocusTestCamera> camera;
    if (withCamera) {
        camera.reset(new FocusTestCamera(address, 2.0, cameraArgs));
        QVERIFY2(camera->start(), qPrintable(camera->errorText()));
        if (powerOff)
            QVERIFY2(camera->powerOff(), qPrintable(camera->calibrationError()));
    }
    const Run run = measure(address, 2);
    QVERIFY2(run.finished, qPrintable(describe(run)));
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains(QStringLiteral("quillmera-focus: ") + message),
             qPrintable(describe(run)));
    QVERIFY2(!run.out.contains(QStringLiteral("\nmtf50=")), qPrintable(describe(run)));
}

// A picture of nothing but finder-mark-like squares (a tiled wall, a hostile camera) once held
// the analysis for good: the finder's work grew far faster than the marks. Now the measurement
// ends as asked, saying that no sheet is in view.
void TestFocusMeasure::aWallOfMarkLikeSquares()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QFAIL("ffmpeg is missing (scripts/packages.txt installs it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage wall = SyntheticView::markLikeWall(QSize(1280, 720), 2.5);
    const QString still = dir.filePath(QStringLiteral("wall.png"));
    const QString movie = dir.filePath(QStringLiteral("wall.mp4"));
    QVERIFY(wall.save(still));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-loop", "1", "-i", still, "-t", "30", "-r",
                  "25", "-c:v", "libx264", "-pix_fmt", "yuv420p", movie});
    QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
    QElapsedTimer clock;
    clock.start();
    const Run run = measure(QUrl::fromLocalFile(movie).toString(), 2);
    const qint64 took = clock.elapsed();
    qInfo("--measure of a wall of mark-like squares ended after %lld ms", took);
    QVERIFY2(run.finished && took < 15000, qPrintable(describe(run)));
    QCOMPARE(run.status, 4);
    QVERIFY2(run.err.contains(QStringLiteral("no calibration sheet in view")),
             qPrintable(describe(run)));
}

QTEST_GUILESS_MAIN(TestFocusMeasure)
#include "tst_focusmeasure.moc"
