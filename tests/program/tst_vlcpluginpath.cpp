// Where the program looks for what it brings along (its own libvlc input module, the
// calibration sheet), and how it tells libvlc of its module.
#include "programfiles.h"
#include "vlcpluginpath.h"

#include <QTemporaryDir>
#include <QtTest>

class TestVlcPluginPath : public QObject
{
    Q_OBJECT

private slots:
    void bundledFolder_data();
    void bundledFolder();
    void searchPathKeepsTheUsers();
    void installedSheet_data();
    void installedSheet();
};

void TestVlcPluginPath::bundledFolder_data()
{
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QString>("pluginDir");
    QTest::addColumn<QString>("expected");

    QTest::newRow("build tree") << "build"
                                << "build/vlc-plugins"
                                << "build/vlc-plugins";
    QTest::newRow("tests of the build tree") << "build/tests"
                                             << "build/vlc-plugins"
                                             << "build/vlc-plugins";
    const QString installed = QDir::cleanPath("prefix/bin/" QUILLMERA_INSTALLED_PLUGIN_RELPATH);
    QTest::newRow("installed") << "prefix/bin" << installed << installed;
    QTest::newRow("nowhere") << "opt/bin"
                             << "opt/other"
                             << "";
}

void TestVlcPluginPath::bundledFolder()
{
    QFETCH(QString, exeDir);
    QFETCH(QString, pluginDir);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());
    QVERIFY(dir.mkpath(exeDir));
    QVERIFY(dir.mkpath(pluginDir));

    const QString found = VlcPluginPath::bundledFolder(dir.filePath(exeDir));
    QCOMPARE(found, expected.isEmpty() ? QString()
                                       : QFileInfo(dir.filePath(expected)).canonicalFilePath());
}

void TestVlcPluginPath::searchPathKeepsTheUsers()
{
    const QString ours = VlcPluginPath::bundledFolder(QCoreApplication::applicationDirPath());
    if (ours.isEmpty())
        QSKIP("the build has no vlc-plugins folder");

    qputenv("VLC_PLUGIN_PATH", "/opt/user-plugins");
    VlcPluginPath::addBundledFolder();
    QCOMPARE(qgetenv("VLC_PLUGIN_PATH"), ("/opt/user-plugins:" + ours).toLocal8Bit());
    // Asked twice (a second engine), the folder is not added again.
    VlcPluginPath::addBundledFolder();
    QCOMPARE(qgetenv("VLC_PLUGIN_PATH"), ("/opt/user-plugins:" + ours).toLocal8Bit());

    qunsetenv("VLC_PLUGIN_PATH");
    VlcPluginPath::addBundledFolder();
    QCOMPARE(qgetenv("VLC_PLUGIN_PATH"), ours.toLocal8Bit());
}

void TestVlcPluginPath::installedSheet_data()
{
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("found");

    QTest::newRow("build tree") << "build"
                                << "build/QUILLMERA_CALIBRATION.pdf" << true;
    QTest::newRow("tests of the build tree") << "build/tests"
                                             << "build/QUILLMERA_CALIBRATION.pdf" << true;
    QTest::newRow("installed") << "prefix/bin"
                               << QDir::cleanPath("prefix/bin/" QUILLMERA_INSTALLED_SHEET_RELPATH
                                                  "/QUILLMERA_CALIBRATION.pdf")
                               << true;
    QTest::newRow("nowhere") << "opt/bin"
                             << "opt/share/QUILLMERA_CALIBRATION.pdf" << false;
    QTest::newRow("a folder of that name") << "build"
                                           << "build/QUILLMERA_CALIBRATION.pdf/" << false;
}

void TestVlcPluginPath::installedSheet()
{
    QFETCH(QString, exeDir);
    QFETCH(QString, sheet);
    QFETCH(bool, found);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());
    QVERIFY(dir.mkpath(exeDir));
    if (sheet.endsWith('/')) {
        QVERIFY(dir.mkpath(sheet));
    } else {
        QVERIFY(dir.mkpath(QFileInfo(sheet).path()));
        QFile file(dir.filePath(sheet));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const QString result = ProgramFiles::installedCalibrationSheet(dir.filePath(exeDir));
    QCOMPARE(result, found ? QFileInfo(dir.filePath(sheet)).canonicalFilePath() : QString());
}

QTEST_GUILESS_MAIN(TestVlcPluginPath)
#include "tst_vlcpluginpath.moc"
