#ifndef MEASURECOMMAND_H
#define MEASURECOMMAND_H

#include "focusreport.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <cstdio>

class FocusAnalyzer;
class FrameMailbox;
class FrameSource;

// quillmera-focus --measure: the stream measured for some seconds without a window, a line per
// second and a summary line on stdout, failures on stderr with a non-zero status.
class MeasureCommand : public QObject
{
    Q_OBJECT

public:
    enum Status { Measured = 0, UsageError = 2, NoStream = 3, NoSheet = 4 };

    // How long the stream may take to deliver its first picture.
    static constexpr int FirstPictureTimeoutMs = 20000;

    MeasureCommand(const QString &addressOrUrl, double seconds, QObject *parent = nullptr);
    ~MeasureCommand() override;

    // Starts measuring; finished() follows, also when starting failed.
    void start();
    int status() const { return m_status; }

signals:
    void finished(int status);

private slots:
    void onAnalysed(const FocusReport &report);
    void onSecond();
    void onStreamEnded();
    void onFirstPictureLate();

private:
    void finish(int status, const QString &message = QString());

    QString m_url;
    double m_seconds;
    FrameSource *m_source = nullptr;
    FrameMailbox *m_mailbox = nullptr;
    FocusAnalyzer *m_analyzer = nullptr;
    QThread m_worker;
    QTimer m_tick;
    QTimer m_firstPictureTimer;
    FocusReport m_latest;
    bool m_havePicture = false;
    bool m_sheetEverFound = false;
    double m_startTime = 0;
    int m_secondsDone = 0;
    int m_status = -1;
};

#endif // MEASURECOMMAND_H
