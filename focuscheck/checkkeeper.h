#ifndef CHECKKEEPER_H
#define CHECKKEEPER_H

#include "focushistory.h"
#include "focusreport.h"
#include "recordedcheck.h"
#include "settlewatch.h"

#include <QImage>
#include <QObject>
#include <QVector>

// The window's checks of one camera at a time: a "before" set by the operator or taken from
// the figures just before a calibration started, an "after" set by the operator or taken once
// the figure has settled after the calibration completed, and the record of each. An open
// check is never dropped: a new "before", another camera or the end records it as it is.
// Times are seconds on the stream source's clock.
class CheckKeeper : public QObject
{
    Q_OBJECT

public:
    enum class Phase { None, Open, Calibrating, Settling, Recorded };

    // A figure older than this is no longer "the current one".
    static constexpr double LiveSeconds = 1.5;
    // How far back "just before the calibration started" reaches.
    static constexpr double BeforeReach = 5.0;

    explicit CheckKeeper(const FocusHistory &history, QObject *parent = nullptr);

    // The camera whose figures come from now on (as typed, or its URL); another one records
    // the open check first.
    void setCamera(const QString &camera);
    QString camera() const { return m_camera; }

    void addReport(const FocusReport &report, const QImage &picture);
    // No figures from this time on (the stream ended).
    void addGap(double time);
    // Time passes: ends a wait for the figure to settle that takes too long.
    void tick(double now);

    bool hasLiveFigure(double now) const;
    void setBefore(double now);
    bool canTakeAfter(double now) const;
    void takeAfter(double now);
    void calibrationStarted(double now);
    // completed, refused or link lost.
    void calibrationEnded(const QString &outcome, double now);
    // Records the open check, if any.
    void close();

    Phase phase() const { return m_phase; }
    // The open check, or the one recorded last.
    const RecordedCheck &check() const { return m_check; }
    bool settleTimedOut() const { return m_settleTimedOut; }
    double settleElapsed(double now) const { return m_settle.elapsed(now); }
    const FocusHistory &history() const { return m_history; }
    // The snapshots of the current check.
    QImage beforeSnapshot() const { return m_beforeSnapshot; }
    QImage afterSnapshot() const { return m_afterSnapshot; }

signals:
    void changed();
    void recorded(const RecordedCheck &check);
    void recordFailed(const QString &error);

private:
    struct Entry
    {
        double time = 0;
        focus::Figure figure;
        QSize pictureSize;
        QVector<QPolygonF> outlines;
        QVector<double> mtf50;
        QImage picture;
    };

    // The newest entry at or before the time with a figure, reaching back `reach` seconds.
    const Entry *figureAt(double time, double reach) const;
    void open(const Entry *before);
    void finishAfter(const Entry *after);
    void record();
    void noteSheet(const FocusReport &report);

    FocusHistory m_history;
    QString m_camera;
    QVector<Entry> m_entries;
    Phase m_phase = Phase::None;
    RecordedCheck m_check;
    QImage m_beforeSnapshot;
    QImage m_afterSnapshot;
    SettleWatch m_settle;
    bool m_settleTimedOut = false;
    QString m_paper;
    QString m_toneCurve;
    QSize m_pictureSize;
};

#endif // CHECKKEEPER_H
