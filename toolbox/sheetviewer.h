#ifndef SHEETVIEWER_H
#define SHEETVIEWER_H

#include <QObject>
#include <QProcess>
#include <QString>

// Hands the calibration sheet to the desktop's viewer and tells when none could show it. Where
// the desktop's opener is xdg-open, it runs in the background and its exit status is what
// counts: it starts even where no program handles PDF files, and only then fails.
class SheetViewer : public QObject
{
    Q_OBJECT

public:
    explicit SheetViewer(QObject *parent = nullptr);
    ~SheetViewer() override;

    // failed() follows, at once or once the opener has given up, when nothing shows the file.
    void open(const QString &path);

signals:
    void failed(const QString &path);

private slots:
    void onOpenerFinished(int exitCode, QProcess::ExitStatus status);
    void onOpenerError(QProcess::ProcessError error);

private:
    void openerDone(QProcess *opener, bool shown);
};

#endif // SHEETVIEWER_H
