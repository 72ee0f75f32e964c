#ifndef STREAMMETER_H
#define STREAMMETER_H

#include "focusreport.h"

#include <QImage>
#include <QObject>
#include <QThread>
#include <QTimer>

class FocusAnalyzer;
class FrameMailbox;
class FrameSource;

// A camera's stream measured without a window: decoded by libvlc, analysed on a thread of its
// own, and measured over some seconds counted from the first picture analysed for it.
class StreamMeter : public QObject
{
    Q_OBJECT

public:
    enum Failure { NoStream = 3, NoSheet = 4 };

    // How long the stream may take to deliver its first picture.
    static constexpr int FirstPictureTimeoutMs = 20000;

    // `seconds`: the longest measurement asked for.
    StreamMeter(const QString &url, double seconds, QObject *parent = nullptr);
    ~StreamMeter() override;

    // Plays the stream; false (with the reason) when libvlc cannot start or play it.
    bool start(QString *error);
    // Measures for the seconds from the next picture analysed on; measured() or failed()
    // follows. A second measurement starts the analysis afresh.
    void measure(double seconds);
    bool isMeasuring() const { return m_measuring; }

    QString url() const { return m_url; }
    double now() const;
    // The newest report and the newest picture.
    FocusReport latest() const { return m_latest; }
    QImage latestPicture() const { return m_picture; }
    // The newest picture with the sheet's regions outlined.
    QImage snapshot() const;
    bool hasPicture() const { return m_havePicture; }

signals:
    void firstPicture(const QSize &size);
    void analysed(const FocusReport &report);
    // Each second of a measurement, with the newest report.
    void second(int count, const FocusReport &report);
    // The whole measurement's figure is in report.summary.
    void measured(const FocusReport &report);
    void failed(int status, const QString &message);

private slots:
    void onAnalysed(const FocusReport &report);
    void onPictureWaiting();
    void onSecond();
    void onStreamEnded();
    void onFirstPictureLate();

private:
    void fail(int status, const QString &message);

    QString m_url;
    FrameSource *m_source = nullptr;
    FrameMailbox *m_mailbox = nullptr;
    FrameMailbox *m_pictures = nullptr;
    FocusAnalyzer *m_analyzer = nullptr;
    QThread m_worker;
    QTimer m_tick;
    QTimer m_firstPictureTimer;
    FocusReport m_latest;
    QImage m_picture;
    bool m_havePicture = false;
    bool m_failed = false;
    // The measurement under way.
    bool m_measuring = false;
    bool m_waitingForFresh = false;
    quint64 m_analysedBefore = 0;
    bool m_started = false;
    bool m_sheetEverFound = false;
    double m_seconds = 0;
    int m_secondsDone = 0;
};

#endif // STREAMMETER_H
