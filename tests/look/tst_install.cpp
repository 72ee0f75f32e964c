// The installed tree as a Linux desktop finds it: the menu entry, its icon, and a working
// folder in which the program's relative path to the calibration sheet resolves.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The [Desktop Entry] group as key/value pairs; QSettings would mangle the ';' lists.
QMap<QString, QString> desktopEntry(const QString &path, QString *problem)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = path + " is not installed";
        return keys;
    }
    bool inEntry = false;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf('=');
        if (inEntry && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    if (keys.isEmpty())
        *problem = path + " has no [Desktop Entry] group";
    return keys;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void desktopEntryStartsTheProgramWhereItsSheetIs();
};

void TestInstall::desktopEntryStartsTheProgramWhereItsSheetIs()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {"--install", QStringLiteral(BUILD_DIR), "--prefix", prefix.path()});
    QVERIFY2(install.waitForFinished(120000), "cmake --install did not finish within 120 s");
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             qPrintable("cmake --install failed:\n" + QString::fromUtf8(install.readAll())));

    const QDir root(prefix.path());
    QString problem;
    const QMap<QString, QString> entry = desktopEntry(
        root.filePath(QStringLiteral(DATA_DIR "/applications/quillmera-recal.desktop")), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // What the desktop's own checker says, hints aside.
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(
        QStringLiteral("desktop-file-validate"),
        {root.filePath(QStringLiteral(DATA_DIR "/applications/quillmera-recal.desktop"))});
    QVERIFY2(validate.waitForFinished(30000),
             "desktop-file-validate did not run (install desktop-file-utils)");
    const QString verdict = QString::fromUtf8(validate.readAll());
    QVERIFY2(validate.exitCode() == 0 && !verdict.contains(QLatin1String("error:")) &&
                 !verdict.contains(QLatin1String("warning:")),
             qPrintable(verdict));

    QCOMPARE(entry.value("Type"), QStringLiteral("Application"));
    QVERIFY(entry.value("Name").contains(QLatin1String("Quillmera")));
    QVERIFY(!entry.value("Comment").isEmpty());
    QVERIFY(entry.value("Categories").split(';').contains(QLatin1String("Utility")));

    // Exec names the installed program.
    QCOMPARE(entry.value("Exec"), QStringLiteral("quillmera-recal"));
    QVERIFY2(QFileInfo(root.filePath(QStringLiteral(BIN_DIR "/quillmera-recal"))).isExecutable(),
             "the program is not installed under bin");

    // The working folder is the installed share folder and holds the sheet.
    const QString share = QDir::cleanPath(root.filePath(QStringLiteral(SHARE_DIR)));
    QCOMPARE(QDir::cleanPath(entry.value("Path")), share);
    QVERIFY2(QFile::exists(share + "/QUILLMERA_CALIBRATION.pdf"),
             "the calibration sheet is not in the entry's working folder");

    // The icon the entry names, in the hicolor theme.
    QCOMPARE(entry.value("Icon"), QStringLiteral("quillmera-recal"));
    const QImage icon(
        root.filePath(QStringLiteral(DATA_DIR "/icons/hicolor/32x32/apps/quillmera-recal.png")));
    QVERIFY2(!icon.isNull(), "the icon is not installed in the hicolor theme");
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.hasAlphaChannel());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
