// The whole program against camera-sim: real libvlc with the project's RTSP input drawing into
// the real preview frame under X, and the real control link.
#include "assetbundle.h"
#include "caliapp.h"
#include "camerasim.h"
#include "mainwindow.h"
#include "messageboxcatcher.h"
#include "pixels.h"
#include "toolbox.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString Camera = QStringLiteral("127.0.30.50");

MainWindow *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

template <typename T = QWidget> T *control(const QString &name)
{
    return mainWindow()->findChild<ToolBox *>()->findChild<T *>(name);
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void operatorSession();
};

void TestEndToEnd::operatorSession()
{
    CameraSim sim(Camera);
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    MessageBoxCatcher boxes;
    auto *frame = mainWindow()->findChild<QFrame *>("previewFrame");
    QVERIFY(frame);
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    QVERIFY2(Pixels::waitForBlack(frame, 3000), "the frame is black before any stream");

    QTest::keyClicks(control<QLineEdit>("ipEdit"), Camera);
    QTest::mouseClick(control("connectBtn"), Qt::LeftButton);
    QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('\n')));
    QVERIFY(control("homeBtn")->isEnabled());
    QVERIFY2(Pixels::waitForPicture(frame, 20000), "the camera's picture reaches the frame");

    // Each button puts its exact frame on the wire, as the camera saw it arrive.
    struct Press
    {
        QString button;
        QStringList chunks;
    };
    const QVector<Press> presses = {
        {"homeBtn", {"81 01 06 04 FF"}},
        {"plusBtn", {"81 01 04 07 23 FF", "81 01 04 07 00 FF"}},
        {"minusBtn", {"81 01 04 07 33 FF", "81 01 04 07 00 FF"}},
        {"calibrateBtn", {"81 0A 01 03 12 FF"}},
    };
    auto arrived = [&sim](const QString &chunk) {
        const QRegularExpression line("^chunk \\d+ " + QRegularExpression::escape(chunk) + "$");
        return !sim.waitForLine(line, 3000).isEmpty();
    };
    for (const Press &press : presses) {
        QWidget *button = control(press.button);
        // A zoom runs while the button is held: its start frame arrives before the release.
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY2(arrived(press.chunks.first()), qPrintable(press.button + " pressed"));
        QTest::mouseRelease(button, Qt::LeftButton);
        QVERIFY2(arrived(press.chunks.last()), qPrintable(press.button + " released"));
    }
    QStringList chunks;
};
const QVector<Press> presses = {
    {"homeBtn", {"81 01 06 04 FF"}},
    {"plusBtn", {"81 01 04 07 23 FF", "81 01 04 07 00 FF"}},
    {"minusBtn", {"81 01 04 07 33 FF", "81 01 04 07 00 FF"}},
    {"calibrateBtn", {"81 0A 01 03 12 FF"}},
};
for (const Press &press : presses) {
    QWidget *button = control(press.button);
    QTest::mousePress(button, Qt::LeftButton);
    for (const QString &chunk : press.chunks) {
        const QRegularExpression line("^chunk \\d+ " + QRegularExpression::escape(chunk) + "$");
        if (chunk != press.chunks.first() || press.chunks.size() == 1) {
            if (chunk == press.chunks.last())
                QTest::mouseRelease(button, Qt::LeftButton);
        }
        QVERIFY2(!sim.waitForLine(line, 3000).isEmpty(),
                 qPrintable(press.button + " did not deliver " + chunk +
                            "; camera saw: " + sim.lines().join(" | ")));
        if (chunk == press.chunks.first() && press.chunks.size() > 1)
            QTest::mouseRelease(button, Qt::LeftButton);
    }
    // Bounded: the chunk lines seen must be exactly the frames sent, in order.
}
QStringList chunks;
for (const QString &line : sim.lines()) {
    if (line.startsWith("chunk "))
        chunks << line.section(' ', 2);
}
QCOMPARE(chunks, (QStringList{"81 01 06 04 FF", "81 01 04 07 23 FF", "81 01 04 07 00 FF",
                              "81 01 04 07 33 FF", "81 01 04 07 00 FF", "81 0A 01 03 12 FF"}));

QTest::mouseClick(control("disconnectBtn"), Qt::LeftButton);
QVERIFY(!control("homeBtn")->isEnabled());
QVERIFY2(Pixels::waitForBlack(frame, 2000), "the frame is black again after Disconnect");
QCOMPARE(boxes.count(), 0);
}

int main(int argc, char *argv[])
{
    AssetBundle assets;
    CaliApp app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
