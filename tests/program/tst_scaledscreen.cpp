// The tool box on small and scaled screens: on an X server of the row's size, with or without a
// window manager (openbox) framing the windows, the program's windows with the row's
// QT_SCALE_FACTOR (in a child process, as the factor holds for a whole process). The panel,
// frame and all, stays inside the screen's work area and every control can be reached, by
// scrolling where the screen is too small; it is placed as always, moved only as far as the
// work area needs.
#include "apptestmain.h"
#include "appwidgets.h"
#include "assetbundle.h"
#include "caliapp.h"
#include "sizedscreen.h"

#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

const QStringList Controls = {"label",   "ipEdit",       "connectBtn",   "homeBtn",
                              "plusBtn", "minusBtn",     "label_3",      "openPdf",
                              "label_2", "calibrateBtn", "disconnectBtn"};

QString rectText(const QRect &r)
{
    return SizedScreen::rectText(r);
}

QRect parseRect(const QStringList &words, int from)
{
    return SizedScreen::parseRect(words, from);
}

// In the child: what the operator can reach of the tool box, one line each.
int probe(int argc, char *argv[])
{
    AssetBundle assets;
    CaliApp app(argc, argv);
    ToolBox *box = AppWidgets::toolBox();
    if (!QTest::qWaitFor([box] { return box->isVisible(); }, 10000) ||
        !QTest::qWaitForWindowExposed(box, 10000)) {
        fprintf(stderr, "probe: the tool box did not come on screen\n");
        return 1;
    }
    // Under a window manager the panel is framed, and fitted to its frame, after it is shown:
    // what counts is where it ends up.
    const bool framed = qEnvironmentVariableIsSet("QUILLMERA_PROBE_FRAMED");
    QRect last;
    QElapsedTimer still;
    still.start();
    QElapsedTimer waited;
    waited.start();
    while (still.elapsed() < (framed ? 1000 : 300) && waited.elapsed() < 15000) {
        QTest::qWait(50);
        const QRect now = box->frameGeometry();
        if (now != last || (framed && now == box->geometry())) {
            last = now;
            still.restart();
        }
    }
    if (framed && box->frameGeometry() == box->geometry()) {
        fprintf(stderr, "probe: the window manager did not frame the tool box\n");
        return 1;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    auto *scroll = box->findChild<QScrollArea *>();
    printf("screen %s\n", qPrintable(rectText(screen->geometry())));
    printf("available %s\n", qPrintable(rectText(screen->availableGeometry())));
    printf("toolbox %s\n", qPrintable(rectText(box->frameGeometry())));
    printf("client %s\n", qPrintable(rectText(box->geometry())));
    printf("scrolls %d\n", scroll && scroll->verticalScrollBar()->isVisible() ? 1 : 0);
    for (const QString &name : Controls) {
        auto *control = box->findChild<QWidget *>(name);
        if (!control) {
            printf("control %s missing\n", qPrintable(name));
            continue;
        }
        // As the keyboard's focus or the scroll bar would bring it into view.
        if (scroll)
            scroll->ensureWidgetVisible(control, 0, 0);
        QTest::qWait(50);
        const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
        QRect shown = box->geometry();
        if (scroll)
            shown &=
                QRect(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
        const bool inside = shown.contains(global) && screen->availableGeometry().contains(global);
        // What a click at its centre would land on.
        QWidget *hit = QApplication::widgetAt(global.center());
        const bool reached = hit && (hit == control || control->isAncestorOf(hit));
        printf("control %s %s %d %d\n", qPrintable(name), qPrintable(rectText(global)), inside,
               reached);
    }
    fflush(stdout);
    return 0;
}

} // namespace

class TestScaledScreen : public QObject
{
    Q_OBJECT

private slots:
    void reachable_data();
    void reachable();
};

void TestScaledScreen::reachable_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<bool>("windowManager");
    // Whether the form must scroll: the screen's work area is lower than the form.
    QTest::addColumn<bool>("scrolls");

    QTest::newRow("800x600 at 1") << "800x600"
                                  << "1" << false << false;
    QTest::newRow("1366x768 at 1") << "1366x768"
                                   << "1" << false << false;
    QTest::newRow("1366x768 at 1.5") << "1366x768"
                                     << "1.5" << false << false;
    QTest::newRow("1366x768 at 2") << "1366x768"
                                   << "2" << false << true;
    QTest::newRow("800x600 at 2") << "800x600"
                                  << "2" << false << true;
    QTest::newRow("1920x1080 at 2") << "1920x1080"
                                    << "2" << false << false;
    // A title bar and borders take their share of the screen.
    QTest::newRow("800x600 at 1, framed") << "800x600"
                                          << "1" << true << false;
    QTest::newRow("800x600 at 2, framed") << "800x600"
                                          << "2" << true << true;
    QTest::newRow("1366x768 at 2, framed") << "1366x768"
                                           << "2" << true << true;
}

void TestScaledScreen::reachable()
{
    QFETCH(QString, size);
    QFETCH(QString, scale);
    QFETCH(bool, windowManager);
    QFETCH(bool, scrolls);

    SizedScreen screen(size);
    QVERIFY2(!screen.display().isEmpty(), "Xvfb did not start");
    if (windowManager)
        QVERIFY2(screen.startWindowManager(), "openbox did not take over the screen");

    QProcess program;
    QProcessEnvironment env = screen.environment(scale);
    if (windowManager)
        env.insert("QUILLMERA_PROBE_FRAMED", "1");
    else
        env.remove("QUILLMERA_PROBE_FRAMED");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(), {"--probe"});
    QVERIFY(program.waitForStarted(5000));
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(2000);
        QFAIL("the probe did not finish within 60 s");
    }
    QCOMPARE(program.exitCode(), 0);

    QMap<QString, QStringList> lines;
    QMap<QString, QStringList> controls;
    for (const QByteArray &raw : program.readAllStandardOutput().split('\n')) {
        const QStringList words = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        if (words.first() == "control")
            controls[words.at(1)] = words.mid(2);
        else
            lines[words.first()] = words.mid(1);
    }
    const QRect whole = parseRect(lines.value("screen"), 0);
    const QRect available = parseRect(lines.value("available"), 0);
    const QRect box = parseRect(lines.value("toolbox"), 0);
    QVERIFY2(!available.isEmpty() && !box.isEmpty(), "the probe reported no geometry");

    QVERIFY2(available.contains(box),
             qPrintable(QString("the tool box %1 reaches past the work area %2")
                            .arg(rectText(box), rectText(available))));
    for (const QString &name : Controls) {
        const QStringList words = controls.value(name);
        QVERIFY2(words.size() == 6, qPrintable(name + " is missing"));
        QVERIFY2(words.at(4) == "1" && words.at(5) == "1",
                 qPrintable(QString("%1 at %2 cannot be reached (inside %3, hit %4; tool box %5)")
                                .arg(name, rectText(parseRect(words, 0)), words.at(4), words.at(5),
                                     rectText(box))));
    }
    // Where a centred 483 x 376 main window would have its top-left corner, moved only as far
    // as the work area needs. A window manager puts the frame's corner or the panel's own
    // there.
    const QPoint rule = whole.center() - QPoint(241, 187);
    const QPoint placed(qBound(available.left(), rule.x(), available.right() + 1 - box.width()),
                        qBound(available.top(), rule.y(), available.bottom() + 1 - box.height()));
    if (windowManager) {
        const QRect client = parseRect(lines.value("client"), 0);
        QVERIFY2(box.left() <= placed.x() && placed.x() <= client.left() &&
                     box.top() <= placed.y() && placed.y() <= client.top(),
                 qPrintable(QString("the framed tool box %1 (inside %2) is not placed at %3 %4")
                                .arg(rectText(box), rectText(client))
                                .arg(placed.x())
                                .arg(placed.y())));
    } else {
        QCOMPARE(box.topLeft(), placed);
    }
    QCOMPARE(lines.value("scrolls"), QStringList{scrolls ? "1" : "0"});
    if (!scrolls)
        QCOMPARE(parseRect(lines.value("client"), 0).width(), 290);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--probe") == 0)
        return probe(argc, argv);
    QCoreApplication app(argc, argv);
    TestScaledScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaledscreen.moc"
