// The project's input stays below VLC's own RTSP input: with a stand-in registered for rtsp://
// at VLC's own priority in another plugin folder, libvlc chooses the stand-in, and the project's
// input is never opened.

#include "videowatch.h"
#include "vlcplayer.h"

#include <QFileInfo>
#include <QFrame>
#include <QtTest>

class TestRtspPriority : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void vlcsOwnInputWins();
};

void TestRtspPriority::initTestCase()
{
    const QStringList folders = qEnvironmentVariable("VLC_PLUGIN_PATH").split(':');
    bool ours = false, standIn = false;
    for (const QString &folder : folders) {
        ours = ours || QFileInfo::exists(folder + "/libquillmera_rtsp_plugin.so");
        standIn = standIn || QFileInfo::exists(folder + "/libquillmera_standin_rtsp_plugin.so");
    }
    QVERIFY2(ours && standIn, qPrintable("VLC_PLUGIN_PATH lacks an input: " + folders.join(':')));
}

void TestRtspPriority::vlcsOwnInputWins()
{
    const std::unique_ptr<QFrame> frame = VideoWatch::videoFrame();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get(), 5000));

    VlcPlayer player;
    QVERIFY(player.isValid());
    player.play("rtsp://127.0.11.30/1", frame.get());
    QVERIFY2(player.waitForEnd(10000), qPrintable(player.logText()));
    QVERIFY2(player.logContains("using access_demux module \"quillmera_standin_rtsp\""),
             qPrintable(player.logText()));
    QVERIFY2(!player.logContains("opening rtsp://127.0.11.30/1"),
             "the project's input was opened first");
    player.stop();
}

QTEST_MAIN(TestRtspPriority)
#include "tst_rtsppriority.moc"
