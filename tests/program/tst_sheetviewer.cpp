// The calibration sheet where the desktop's opener, xdg-open, is found on PATH but cannot be
// started at all: the operator is told, as when it starts and finds no viewer.
#include "apptestmain.h"
#include "appwidgets.h"
#include "messageboxcatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace AppWidgets;

// Puts a fake xdg-open in a temporary folder, makes that folder the whole PATH, clicks the sheet's
// button and checks the message.
class TestSheetViewer : public QObject
{
    Q_OBJECT

private slots:
    void openerCannotStart_data();
    void openerCannotStart();
};

void TestSheetViewer::openerCannotStart_data()
{
    QTest::addColumn<QByteArray>("opener");

    QTest::newRow("its interpreter is missing") << QByteArray("#!/nonexistent/quillmera-sh\n");
    // The literal is split because E is a hex digit: written in one piece, the escape would read
    // as \x7fE.
    QTest::newRow("not a program") << QByteArray("\x7f"
                                                 "ELF, but only in name\n");
    QTest::newRow("empty") << QByteArray();
}

void TestSheetViewer::openerCannotStart()
{
    QFETCH(QByteArray, opener);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile script(dir.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(opener);
    script.close();
    // The execute bits let the PATH search accept the file, so the failure comes at starting it.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::ExeOther));
    // The sheet has to exist, so that the opener is the only thing that can fail.
    QFile sheet(dir.filePath("QUILLMERA_CALIBRATION.pdf"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("%PDF-1.4\n");
    sheet.close();

    const QByteArray path = qgetenv("PATH");
    const QString folder = QDir::currentPath();
    qputenv("PATH", QFile::encodeName(dir.path()));
    QVERIFY(QDir::setCurrent(dir.path()));
    MessageBoxCatcher boxes;
    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(control("openPdf"), Qt::LeftButton);
    // Taken before the wait below, so it measures the click alone.
    const qint64 clickMs = clicked.elapsed();
    const bool told = QTest::qWaitFor([&] { return boxes.count() > 0; }, 5000);
    // Leaves time for a second box, which the count would then reveal.
    QTest::qWait(200);
    // Restored before the checks, because a failing QVERIFY2 returns at once and would leave the
    // next row with the changed PATH and folder.
    qputenv("PATH", path);
    QDir::setCurrent(folder);

    QVERIFY2(told, "no message when the opener cannot be started");
    QVERIFY2(clickMs < 800, qPrintable(QString("the click took %1 ms").arg(clickMs)));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.boxes().first().title, QStringLiteral("Quillmera Camera Recalibration Tool"));
    QCOMPARE(boxes.boxes().first().text,
             "Can not open QUILLMERA_CALIBRATION.pdf: the desktop found no program to show it. "
             "Install a PDF viewer, or open the file yourself:\n" +
                 QFileInfo(sheet).canonicalFilePath());
}

QUILLMERA_APP_TEST_MAIN(TestSheetViewer)

#include "tst_sheetviewer.moc"
