// Focus Check's window on small and scaled screens, opened beside the tool: on an X server of
// the row's size with the row's QT_SCALE_FACTOR (in a child process, as the factor holds for a
// whole process, the tool's real application object and Focus Check's window in it, told of
// each other over the session's channel). The window fits the screen's available area, keeps
// clear of the tool box where the screen has room, shows its figure, buttons and verdict (the
// panel scrolling where the screen is low), and maximised its buttons stay off the graph.
#include "apptestmain.h"
#include "appwidgets.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "calibrationannouncer.h"
#include "focuswindow.h"
#include "sizedscreen.h"

#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QStringList Parts = {"figureLabel", "beforeBtn",    "afterBtn",       "beforeLabel",
                           "changeLabel", "verdictLabel", "sharpnessGraph", "reportBtn"};

QString rectText(const QRect &r)
{
    return SizedScreen::rectText(r);
}

// In the child: where the windows are and what of Focus Check's panel the operator can reach.
void report(const char *state, FocusWindow &window)
{
    QScreen *screen = window.screen();
    auto *scroll = window.findChild<QScrollArea *>("panelScroll");
    printf("%s-window %s\n", state, qPrintable(rectText(window.frameGeometry())));
    for (const QString &name : Parts) {
        auto *part = window.findChild<QWidget *>(name);
        scroll->ensureWidgetVisible(part, 0, 0);
        QTest::qWait(50);
        const QRect global(part->mapToGlobal(QPoint(0, 0)), part->size());
        const QRect shown = window.geometry() & QRect(scroll->viewport()->mapToGlobal(QPoint(0, 0)),
                                                      scroll->viewport()->size());
        const bool inside = shown.contains(global) && screen->availableGeometry().contains(global);
        // Where it lies in the panel, whatever the panel's scrolling.
        const QRect inPanel(part->mapTo(scroll->widget(), QPoint(0, 0)), part->size());
        printf("%s-part %s %s %d %s\n", state, qPrintable(name), qPrintable(rectText(global)),
               inside, qPrintable(rectText(inPanel)));
    }
}

int probe(int argc, char *argv[])
{
    AssetBundle assets;
    CaliApp app(argc, argv);
    ToolBox *box = AppWidgets::toolBox();
    if (!QTest::qWaitFor([box] { return box->isVisible(); }, 10000)) {
        fprintf(stderr, "probe: the tool box did not come on screen\n");
        return 1;
    }
    QTest::qWait(300);
    FocusWindow window;
    window.show();
    auto *announcer = app.findChild<CalibrationAnnouncer *>();
    if (!QTest::qWaitForWindowExposed(&window, 10000) ||
        !QTest::qWaitFor([announcer] { return announcer->isHeard(); }, 10000)) {
        fprintf(stderr, "probe: Focus Check did not come on screen beside the tool\n");
        return 1;
    }
    // The tool's windows are told, and the window placed by them.
    QTest::qWait(1500);
    QScreen *screen = window.screen();
    printf("available %s\n", qPrintable(rectText(screen->availableGeometry())));
    printf("toolbox %s\n", qPrintable(rectText(box->frameGeometry())));
    printf("main %s\n", qPrintable(rectText(AppWidgets::mainWindow()->frameGeometry())));
    report("open", window);
    window.showMaximized();
    QTest::qWait(1000);
    report("maximised", window);
    fflush(stdout);
    return 0;
}

} // namespace

class TestFocusScreens : public QObject
{
    Q_OBJECT

private slots:
    void opens_data();
    void opens();
};

void TestFocusScreens::opens_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("scale");
    // Whether the screen leaves room beside the tool box for the window.
    QTest::addColumn<bool>("room");
    QTest::newRow("1366x768 at 1.5") << "1366x768"
                                     << "1.5" << false;
    QTest::newRow("1366x768 at 1") << "1366x768"
                                   << "1" << true;
    QTest::newRow("1920x1080 at 1") << "1920x1080"
                                    << "1" << true;
    QTest::newRow("800x600 at 1") << "800x600"
                                  << "1" << false;
}

void TestFocusScreens::opens()
{
    QFETCH(QString, size);
    QFETCH(QString, scale);
    QFETCH(bool, room);

    SizedScreen screen(size);
    QVERIFY2(!screen.display().isEmpty(), "Xvfb did not start");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess program;
    QProcessEnvironment env = screen.environment(scale);
    env.insert("XDG_RUNTIME_DIR", folder.path());
    env.insert("XDG_DATA_HOME", folder.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(), {"--probe"});
    QVERIFY(program.waitForStarted(5000));
    if (!program.waitForFinished(90000)) {
        program.kill();
        program.waitForFinished(2000);
        QFAIL("the probe did not finish within 90 s");
    }
    QCOMPARE(program.exitCode(), 0);

    QMap<QString, QStringList> lines;
    for (const QByteArray &raw : program.readAllStandardOutput().split('\n')) {
        const QStringList words = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
        if (words.size() >= 2)
            lines[words.first() + (words.first().endsWith("-part") ? words.at(1) : QString())] =
                words.mid(words.first().endsWith("-part") ? 2 : 1);
    }
    const QRect available = SizedScreen::parseRect(lines.value("available"), 0);
    const QRect box = SizedScreen::parseRect(lines.value("toolbox"), 0);
    const QRect main = SizedScreen::parseRect(lines.value("main"), 0);
    const QRect window = SizedScreen::parseRect(lines.value("open-window"), 0);
    const QString where =
        QStringLiteral("window %1, tool box %2, main window %3, available %4")
            .arg(rectText(window), rectText(box), rectText(main), rectText(available));
    QVERIFY2(!available.isEmpty() && !window.isEmpty(), "the probe reported no geometry");
    qInfo("%s", qPrintable(where));
    QVERIFY2(available.contains(window), qPrintable(where));
    if (room)
        QVERIFY2(!window.intersects(box), qPrintable(where));
    for (const QString &state : {QStringLiteral("open"), QStringLiteral("maximised")}) {
        for (const QString &name : Parts) {
            const QStringList words = lines.value(state + "-part" + name);
            QVERIFY2(words.size() == 9, qPrintable(name + " is missing"));
            QVERIFY2(words.at(4) == "1",
                     qPrintable(
                         QString("%1, %2: %3 is not in view at %4")
                             .arg(where, state, name, rectText(SizedScreen::parseRect(words, 0)))));
        }
        // The buttons and the graph each have their own place.
        const QRect graph = SizedScreen::parseRect(lines.value(state + "-partsharpnessGraph"), 5);
        for (const QString &button :
             {QStringLiteral("beforeBtn"), QStringLiteral("afterBtn"), QStringLiteral("reportBtn")})
            QVERIFY2(
                !SizedScreen::parseRect(lines.value(state + "-part" + button), 5).intersects(graph),
                qPrintable(state + ": " + button + " over the graph"));
    }
    const QRect maximised = SizedScreen::parseRect(lines.value("maximised-window"), 0);
    QVERIFY2(available.contains(maximised), qPrintable(rectText(maximised)));
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--probe") == 0)
        return probe(argc, argv);
    QCoreApplication app(argc, argv);
    TestFocusScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_focusscreens.moc"
