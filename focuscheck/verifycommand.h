#ifndef VERIFYCOMMAND_H
#define VERIFYCOMMAND_H

#include "calibrationtracker.h"
#include "focushistory.h"
#include "focusreport.h"
#include "recordedcheck.h"
#include "settlewatch.h"

#include <QImage>
#include <QObject>
#include <QTimer>

class PTZSocket;
class StreamMeter;

// quillmera-focus --verify: one camera's calibration proved from a script. Measures the sheet
// for some seconds, sends the focus calibration over its own control link, waits for the
// camera's completion and for the figure to settle, measures again, records the check and
// prints one line:
//   camera=A before=B after=C change=+x.x% verdict=V calibration=O
class VerifyCommand : public QObject
{
    Q_OBJECT

public:
    enum Status {
        Completed = 0,
        UsageError = 2,
        NoStream = 3,
        NoSheet = 4,
        NotCompleted = 5, // refused, never acknowledged or completed, or the link failed
    };

    // How long the camera has to acknowledge the command, and then to complete it.
    static constexpr int AcknowledgeTimeoutMs = 10000;
    static constexpr int CompletionTimeoutMs = 180000;
    // A camera that serves one controller at a time drops another one at once: the command is
    // sent once the link has stood this long.
    static constexpr int LinkStandsMs = 500;

    VerifyCommand(const QString &addressOrUrl, double seconds,
                  const FocusHistory &history = FocusHistory(), QObject *parent = nullptr);
    ~VerifyCommand() override;

    void start();
    int status() const { return m_status; }
    // The line printed, without its end.
    QString line() const;

signals:
    void finished(int status);

private:
    enum class Stage { Before, Linking, Calibrating, Settling, After, Done };

    void onBefore(const FocusReport &report);
    void onAnalysed(const FocusReport &report);
    void onAfter(const FocusReport &report);
    void onMeterFailed(int status, const QString &message);
    void onLinkDown();
    void onCalibrationEnded(CalibrationTracker::Outcome outcome, const QByteArray &reply);
    void onTimeout();
    void startAfter();
    void sendCalibration();
    // Records the check (when it has a before) and prints the line; then ends.
    void conclude(int status, const QString &message = QString());

    QString m_camera;
    QString m_host;
    double m_seconds;
    FocusHistory m_history;
    StreamMeter *m_meter = nullptr;
    PTZSocket *m_link = nullptr;
    CalibrationTracker *m_tracker = nullptr;
    SettleWatch m_settle;
    QTimer m_timeout;
    Stage m_stage = Stage::Before;
    RecordedCheck m_check;
    QImage m_beforeSnapshot;
    QImage m_afterSnapshot;
    bool m_acknowledged = false;
    bool m_answered = false;
    int m_status = -1;
};

#endif // VERIFYCOMMAND_H
