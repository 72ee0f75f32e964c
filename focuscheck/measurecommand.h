#ifndef MEASURECOMMAND_H
#define MEASURECOMMAND_H

#include "focusreport.h"

#include <QDateTime>
#include <QObject>
#include <cstdio>

class StreamMeter;

// quillmera-focus --measure: the stream measured for some seconds without a window, a line per
// second and a summary line on stdout, failures on stderr with a non-zero status.
class MeasureCommand : public QObject
{
    Q_OBJECT

public:
    enum Status { Measured = 0, UsageError = 2, NoStream = 3, NoSheet = 4 };

    MeasureCommand(const QString &addressOrUrl, double seconds, QObject *parent = nullptr);
    ~MeasureCommand() override;

    // Starts measuring; finished() follows, also when starting failed.
    void start();
    int status() const { return m_status; }

    // A figure as the summary line gives it.
    static QString figureText(const focus::Figure &figure);
    // A line on stdout or stderr, out at once.
    static void printLine(std::FILE *to, const QString &text);

signals:
    void finished(int status);

private:
    void onSecond(int count, const FocusReport &report);
    void onMeasured(const FocusReport &report);
    void finish(int status, const QString &message = QString());

    QString m_camera;
    QString m_url;
    double m_seconds;
    StreamMeter *m_meter = nullptr;
    int m_status = -1;
};

#endif // MEASURECOMMAND_H
