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
    void bundledFiles_data();
    void bundledFiles();
    void searchPathKeepsTheUsers();
};

// Each row gives the executable's folder, what is created and what the lookup should return, with
// paths relative to a temporary root. The start of a row's name matters: bundledFiles() calls the
// sheet lookup for names beginning with "sheet" and the plugin lookup for the others.
void TestVlcPluginPath::bundledFiles_data()
{
    QTest::addColumn<QString>("exeDir");
    // What exists: a folder, or a file when the path names the calibration sheet.
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("expected");

    for (const QString &part :
         {QStringLiteral("vlc-plugins"), QStringLiteral("QUILLMERA_CALIBRATION.pdf")}) {
        const bool sheet = part.endsWith(".pdf");
        const char *what = sheet ? "sheet" : "plugins";
        const QString beside = "build/" + part;
        QTest::addRow("%s: build tree", what) << "build" << beside << beside;
        QTest::addRow("%s: tests of the build tree", what) << "build/tests" << beside << beside;
        // The relative paths are fixed when the test is compiled; cleanPath folds any ".." in
        // them, so the row names a plain path under the root.
        const QString installed = QDir::cleanPath(
            "prefix/bin/" + (sheet ? QStringLiteral(QUILLMERA_INSTALLED_SHEET_RELPATH "/") + part
                                   : QStringLiteral(QUILLMERA_INSTALLED_PLUGIN_RELPATH)));
        QTest::addRow("%s: installed", what) << "prefix/bin" << installed << installed;
        // The item exists, but in a folder beside the executable's own, where it must not be
        // picked up; the empty expectation stands for an empty answer.
        QTest::addRow("%s: nowhere", what) << "opt/bin"
                                           << "opt/other/" + part << "";
    }
    // A folder that bears the sheet's name is no sheet.
    QTest::newRow("sheet: a folder of that name") << "build"
                                                  << "build/QUILLMERA_CALIBRATION.pdf/"
                                                  << "";
}

void TestVlcPluginPath::bundledFiles()
{
    QFETCH(QString, exeDir);
    QFETCH(QString, made);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());
    QVERIFY(dir.mkpath(exeDir));
    // The row with a folder named like the sheet ends in a slash, so it fails this check and gets
    // a folder instead of a file.
    if (made.endsWith(".pdf")) {
        QVERIFY(dir.mkpath(QFileInfo(made).path()));
        QFile file(dir.filePath(made));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(dir.mkpath(made));
    }

    const QString found = QString::fromLatin1(QTest::currentDataTag()).startsWith("sheet")
                              ? ProgramFiles::installedCalibrationSheet(dir.filePath(exeDir))
                              : VlcPluginPath::bundledFolder(dir.filePath(exeDir));
    // canonicalFilePath resolves symbolic links, which the temporary folder's path may contain,
    // and yields an empty string for a path that doesn't exist, so the item has to be created
    // first.
    QCOMPARE(found, expected.isEmpty() ? QString()
                                       : QFileInfo(dir.filePath(expected)).canonicalFilePath());
}

void TestVlcPluginPath::searchPathKeepsTheUsers()
{
    const QString ours = VlcPluginPath::bundledFolder(QCoreApplication::applicationDirPath());
    if (ours.isEmpty())
        QSKIP("the build has no vlc-plugins folder");

    // The variable belongs to the whole process, so each stage sets or clears it before calling
    // addBundledFolder(). The user's folder has to stay in front of ours.
    qputenv("VLC_PLUGIN_PATH", "/opt/user-plugins");
    VlcPluginPath::addBundledFolder();
    QCOMPARE(qgetenv("VLC_PLUGIN_PATH"), ("/opt/user-plugins:" + ours).toLocal8Bit());
    // Asked twice (a second engine), the folder is not added again.
    VlcPluginPath::addBundledFolder();
    QCOMPARE(qgetenv("VLC_PLUGIN_PATH"), ("/opt/user-plugins:" + ours).toLocal8Bit());

    // With nothing set before, the result must be our folder alone, without a leading colon.
    qunsetenv("VLC_PLUGIN_PATH");
    VlcPluginPath::addBundledFolder();
    QCOMPARE(qgetenv("VLC_PLUGIN_PATH"), ours.toLocal8Bit());
}

QTEST_GUILESS_MAIN(TestVlcPluginPath)
#include "tst_vlcpluginpath.moc"
