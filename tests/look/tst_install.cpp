// The installed tree as a Linux desktop finds it: the menu entry, its icons, a working folder in
// which the program's relative path to the calibration sheet resolves, and the project's terms.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The [Desktop Entry] group as key/value pairs; QSettings would mangle the ';' lists.
QMap<QString, QString> desktopEntry(const QString &path, QString *problem)
{
    // Stays empty on failure. *problem is written only then, so callers pass an empty string and
    // test whether it is still empty.
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = path + " is not installed";
        return keys;
    }
    // Keys count only inside the main group; those of another group, such as a desktop action with
    // its own Name and Exec, must not replace them.
    bool inEntry = false;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        // Blank lines and comments carry no key.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Any group header decides anew, so the main group ends where the next one begins.
        if (line.startsWith('[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: "Exec=run --mode=a" gives
        // the key Exec and the value "run --mode=a". A line that starts with '=' has no key and is
        // left out.
        const int eq = line.indexOf('=');
        if (inEntry && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    // A group that is there but holds no keys is reported in the same way as a missing one.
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
    void focusCheckHasItsOwnEntry();
};

void TestInstall::desktopEntryStartsTheProgramWhereItsSheetIs()
{
    // A new, empty prefix, so that whatever is found in it was put there by this installation; it
    // is removed when the test ends.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    // Both output streams go into one, so that the failure message below holds the errors too.
    install.setProcessChannelMode(QProcess::MergedChannels);
    // Installs from the existing build folder, so the project must have been built before this
    // test runs.
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {"--install", QStringLiteral(BUILD_DIR), "--prefix", prefix.path()});
    QVERIFY2(install.waitForFinished(120000), "cmake --install did not finish within 120 s");
    // The exit code is looked at only after a normal exit; a crash has no useful one.
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             qPrintable("cmake --install failed:\n" + QString::fromUtf8(install.readAll())));

    const QDir root(prefix.path());
    QString problem;
    const QMap<QString, QString> entry = desktopEntry(
        root.filePath(QStringLiteral(DATA_DIR "/applications/quillmera-recal.desktop")), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // What the desktop's own checker says, hints aside.
    QProcess validate;
    // Merged because the verdict is judged by its text as well, whichever stream it is written to.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(
        QStringLiteral("desktop-file-validate"),
        {root.filePath(QStringLiteral(DATA_DIR "/applications/quillmera-recal.desktop"))});
    // Also false when the checker cannot be started, which is why the message names the package to
    // install.
    QVERIFY2(validate.waitForFinished(30000),
             "desktop-file-validate did not run (install desktop-file-utils)");
    const QString verdict = QString::fromUtf8(validate.readAll());
    // Warnings need not change the exit code, so the text is searched too. Hints contain neither
    // word and pass.
    QVERIFY2(validate.exitCode() == 0 && !verdict.contains(QLatin1String("error:")) &&
                 !verdict.contains(QLatin1String("warning:")),
             qPrintable(verdict));

    QCOMPARE(entry.value("Type"), QStringLiteral("Application"));
    QVERIFY(entry.value("Name").contains(QLatin1String("Quillmera")));
    QVERIFY(!entry.value("Comment").isEmpty());
    // Such lists end with ';', which leaves an empty last piece after the split; contains() is not
    // disturbed by it.
    QVERIFY(entry.value("Categories").split(';').contains(QLatin1String("Utility")));

    // Exec names the installed program by its full path: a menu's PATH need not hold the
    // prefix.
    const QString program = root.filePath(QStringLiteral(BIN_DIR "/quillmera-recal"));
    // The prefix is a random temporary folder, so the entry can match only if its path is filled
    // in for the prefix chosen at installation.
    QCOMPARE(entry.value("Exec"), program);
    QVERIFY2(QFileInfo(program).isExecutable(), "the program is not installed under bin");

    // The simulator is for trying the tool; it stays out of the operator's PATH.
    const QStringList programs = WITH_FOCUS_CHECK
                                     ? QStringList{"quillmera-focus", "quillmera-recal"}
                                     : QStringList{"quillmera-recal"};
    // entryList() sorts by name, so the expected names must be in alphabetical order too. An exact
    // match also catches any extra program in bin.
    QVERIFY2(
        QDir(root.filePath(QStringLiteral(BIN_DIR))).entryList(QDir::Files) == programs,
        qPrintable("bin holds more than the program: " +
                   QDir(root.filePath(QStringLiteral(BIN_DIR))).entryList(QDir::Files).join(", ")));
    // The simulator is required in its own folder only if the build includes it.
    if (WITH_CAMERA_SIM)
        QVERIFY2(QFileInfo(root.filePath(QStringLiteral(LIBEXEC_DIR "/quillmera-recal/camera-sim")))
                     .isExecutable(),
                 "camera-sim is not installed in the program's libexec folder");

    // The working folder is the installed share folder and holds the sheet.
    const QString share = QDir::cleanPath(root.filePath(QStringLiteral(SHARE_DIR)));
    // Both sides are cleaned, so a doubled or trailing slash does not count as a difference.
    QCOMPARE(QDir::cleanPath(entry.value("Path")), share);
    QVERIFY2(QFile::exists(share + "/QUILLMERA_CALIBRATION.pdf"),
             "the calibration sheet is not in the entry's working folder");

    // The programs' terms go with them: the project's MIT licence, as in the source.
    QFile licence(root.filePath(QStringLiteral(DATA_DIR "/doc/quillmera-recal/LICENSE")));
    QVERIFY2(licence.open(QIODevice::ReadOnly), "the licence is not installed");
    QFile source(QStringLiteral(SOURCE_DIR "/LICENSE"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray terms = licence.readAll();
    // Compared byte for byte with the source's licence, so a shortened or outdated copy fails.
    QCOMPARE(terms, source.readAll());
    QVERIFY(terms.startsWith("MIT License"));
    QVERIFY(terms.contains("Quillmera"));

    // The icon the entry names, in the hicolor theme: every usual size, and scalable.
    QCOMPARE(entry.value("Icon"), QStringLiteral("quillmera-recal"));
    const QString hicolor = root.filePath(QStringLiteral(DATA_DIR "/icons/hicolor"));
    // Keeps the icon of the last turn. The sizes rise, so after the loop it is the 256-pixel one
    // the SVG is compared with; a new size must keep that order.
    QImage largest;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // One arg() call fills both places of %2, so size 48 gives
        // ".../48x48/apps/quillmera-recal.png".
        const QString path =
            QStringLiteral("%1/%2x%2/apps/quillmera-recal.png").arg(hicolor).arg(size);
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path + " is not installed"));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        // Not required to be 0, because at the small sizes the curve may cover part of the corner
        // pixel.
        QVERIFY(qAlpha(icon.pixel(0, 0)) < 128); // a rounded corner
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        largest = icon;
    }
    const QString svg = hicolor + "/scalable/apps/quillmera-recal.svg";
    QVERIFY2(QFile::exists(svg), "the scalable icon is not installed");
    // Qt reads SVG through a plugin that may be absent; asking first tells that apart from a bad
    // icon.
    QVERIFY2(QImageReader::supportedImageFormats().contains("svg"),
             "Qt's SVG image reader is missing (install libqt5svg5)");
    QImageReader reader(svg, "svg");
    // Set before read(), so that the drawing is rendered at 256 pixels directly and not enlarged
    // from its own size, which would blur the edges.
    reader.setScaledSize(QSize(256, 256));
    // Converting a null image gives a null image, so the check that follows still sees a failed
    // read.
    const QImage drawn = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!drawn.isNull(),
             qPrintable("the scalable icon does not read: " + reader.errorString()));
    // The same picture as the pixel icons: only the edges' smoothing may differ.
    const QImage pixels = largest.convertToFormat(QImage::Format_ARGB32);
    // Sums the absolute differences of the four channels over the whole picture.
    double difference = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = drawn.pixel(x, y), b = pixels.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) +
                          qAbs(qBlue(a) - qBlue(b)) + qAbs(qAlpha(a) - qAlpha(b));
        }
    // Makes the sum a mean over 256 * 256 * 4 = 262144 channel values. The limit of 3 below thus
    // allows a total just under 786432, spread over many edge pixels or gathered in a few.
    difference /= 256.0 * 256.0 * 4;
    // Written to the log on success too, so that a slow drift towards the limit can be seen.
    qInfo("the scalable icon differs from the 256 pixel one by %.2f per channel", difference);
    QVERIFY2(difference < 3, qPrintable(QStringLiteral("the scalable icon differs from the 256 "
                                                       "pixel one by %1 per channel")
                                            .arg(difference)));
}

// The class is fully declared by now, so main() and the moc code may stand before the body of the
// last test.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"

void TestInstall::focusCheckHasItsOwnEntry()
{
    // Skipped and not failed, as a build without the focus check is a valid one.
    if (!WITH_FOCUS_CHECK)
        QSKIP("the focus check is not built");
    // Installs anew into a prefix of its own, so this test does not depend on the other having
    // run.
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
    const QString file =
        root.filePath(QStringLiteral(DATA_DIR "/applications/quillmera-focus.desktop"));
    QString problem;
    const QMap<QString, QString> entry = desktopEntry(file, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {file});
    QVERIFY2(validate.waitForFinished(30000),
             "desktop-file-validate did not run (install desktop-file-utils)");
    const QString verdict = QString::fromUtf8(validate.readAll());
    QVERIFY2(validate.exitCode() == 0 && !verdict.contains(QLatin1String("error:")) &&
                 !verdict.contains(QLatin1String("warning:")),
             qPrintable(verdict));
    QCOMPARE(entry.value("Name"), QStringLiteral("Quillmera Focus Check"));
    const QString program = root.filePath(QStringLiteral(BIN_DIR "/quillmera-focus"));
    QCOMPARE(entry.value("Exec"), program);
    QVERIFY2(QFileInfo(program).isExecutable(), "the focus check is not installed under bin");
    // The entry gives a bare theme name and no path, so the desktop looks for it in the hicolor
    // folders checked next.
    QCOMPARE(entry.value("Icon"), QStringLiteral("quillmera-focus"));
    const QString hicolor = root.filePath(QStringLiteral(DATA_DIR "/icons/hicolor"));
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(
            QStringLiteral("%1/%2x%2/apps/quillmera-focus.png").arg(hicolor).arg(size));
        // A missing file gives a null image of size 0x0, so this covers absence as well.
        QCOMPARE(icon.size(), QSize(size, size));
        // Its own picture, not the main program's.
        const QImage other(
            QStringLiteral("%1/%2x%2/apps/quillmera-recal.png").arg(hicolor).arg(size));
        // QImage treats pictures of different formats as unequal, so without the conversion the
        // same drawing stored in two ways would pass for two pictures.
        QVERIFY(icon.convertToFormat(QImage::Format_ARGB32) !=
                other.convertToFormat(QImage::Format_ARGB32));
    }
    QVERIFY(QFile::exists(hicolor + "/scalable/apps/quillmera-focus.svg"));
}
