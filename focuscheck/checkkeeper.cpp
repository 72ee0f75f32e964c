/*
 * Carries a focus check from its "before" figure to its "after" and hands the result to the
 * history. Reports feed a short list of entries, from which figureAt() picks the figure for a
 * given moment. A check is opened by hand or by a calibration, and ends with an after taken by
 * hand, by the figure settling or timing out, or by being cut short; each of these ends in
 * record(). Times passed in must share the reports' clock.
 */
#include "checkkeeper.h"

#include "pictureview.h"

namespace {

// Entries kept: enough to reach back for a "before", with a picture for its snapshot.
const double KeepSeconds = 8.0;
const double EntryInterval = 0.2;

} // namespace

CheckKeeper::CheckKeeper(const FocusHistory &history, QObject *parent)
    : QObject(parent)
    , m_history(history)
{
    // Lets a RecordedCheck travel through queued signal connections, which copy their arguments by
    // registered type.
    qRegisterMetaType<RecordedCheck>();
}

void CheckKeeper::setCamera(const QString &camera)
{
    if (camera == m_camera)
        return;
    // Must come before the resets below: it may record an unfinished check, and record() reads the
    // picture size, paper and tone curve still held for the old camera.
    close();
    m_camera = camera;
    m_entries.clear();
    m_paper.clear();
    m_toneCurve.clear();
    m_pictureSize = QSize();
    // The last check belonged to the other camera: nothing of it is shown for this one.
    m_phase = Phase::None;
    m_check = RecordedCheck();
    m_beforeSnapshot = m_afterSnapshot = QImage();
    emit changed();
}

void CheckKeeper::noteSheet(const FocusReport &report)
{
    if (report.pictureSize.isValid())
        m_pictureSize = report.pictureSize;
    // An empty or sheetless report leaves the last known value, so a check that ends with the
    // sheet out of sight still gets its paper.
    if (report.sheetFound && !report.paper.isEmpty())
        m_paper = report.paper;
    if (report.sheetFound && !report.toneCurve.isEmpty())
        m_toneCurve = report.toneCurve;
}

void CheckKeeper::addReport(const FocusReport &report, const QImage &picture)
{
    noteSheet(report);
    // A change between valid and invalid starts a new entry, so an invalid report does not
    // overwrite the last valid figure. A clock that jumps back starts one too.
    const bool due = m_entries.isEmpty() || report.time - m_entries.last().time >= EntryInterval ||
                     report.time < m_entries.last().time ||
                     report.figure.valid != m_entries.last().figure.valid;
    if (due) {
        Entry entry;
        entry.time = report.time;
        entry.figure = report.figure;
        entry.pictureSize = report.pictureSize;
        if (report.sheetFound) {
            entry.outlines = report.edgeOutlines;
            entry.mtf50 = report.edgeMtf50;
        }
        entry.picture = picture;
        m_entries.append(entry);
        while (m_entries.size() > 1 && m_entries.first().time < report.time - KeepSeconds)
            m_entries.removeFirst();
    } else {
        // The newest figure counts, with the picture it was read on.
        Entry &last = m_entries.last();
        last.time = report.time;
        last.figure = report.figure;
        last.outlines = report.sheetFound ? report.edgeOutlines : QVector<QPolygonF>();
        last.mtf50 = report.sheetFound ? report.edgeMtf50 : QVector<double>();
        last.picture = picture;
    }

    if (m_phase == Phase::Settling) {
        const SettleWatch::State state = m_settle.add(report.time, report.figure);
        if (state == SettleWatch::State::Settled) {
            // Reports merged into the last entry reach the settle watch as well, so this entry
            // holds the very figure that settled.
            finishAfter(&m_entries.last());
            return;
        }
        tick(report.time);
    }
}

void CheckKeeper::addGap(double time)
{
    Entry entry;
    entry.time = time;
    m_entries.append(entry);
    if (m_phase == Phase::Settling)
        m_settle.add(time, focus::Figure());
}

void CheckKeeper::tick(double now)
{
    if (m_phase != Phase::Settling || m_settle.state(now) != SettleWatch::State::TimedOut)
        return;
    // Never settled: the after is the last figure read, and the window says so.
    m_settleTimedOut = true;
    // Figures from the first second after the calibration are not taken. With a start at 100,
    // valid entries at 100.6 and 101.4 and an invalid one at 102, the after is the one at 101.4.
    // If none qualifies, last stays null and the check is recorded without an after.
    const Entry *last = nullptr;
    for (const Entry &entry : m_entries) {
        if (entry.figure.valid && entry.time >= m_settle.startTime() + 1.0)
            last = &entry;
    }
    finishAfter(last);
}

// Walks back from the newest entry, passing over those later than time; the first one left decides
// alone, and an older valid figure is not looked for behind an invalid one. The pointer leads into
// m_entries and holds only until that list changes.
const CheckKeeper::Entry *CheckKeeper::figureAt(double time, double reach) const
{
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        const Entry &entry = m_entries.at(i);
        if (entry.time > time)
            continue;
        if (entry.time < time - reach)
            return nullptr;
        if (entry.figure.valid)
            return &entry;
        // A gap or no sheet just before: there is no current figure.
        return nullptr;
    }
    return nullptr;
}

bool CheckKeeper::hasLiveFigure(double now) const
{
    return figureAt(now, LiveSeconds) != nullptr;
}

void CheckKeeper::open(const Entry *before)
{
    // A check still in progress is recorded here before its fields are overwritten.
    close();
    m_check = RecordedCheck();
    m_check.camera = m_camera;
    m_check.started = QDateTime::currentDateTime();
    m_beforeSnapshot = m_afterSnapshot = QImage();
    m_settleTimedOut = false;
    if (before) {
        m_check.before = CheckFigure::of(before->figure);
        m_beforeSnapshot = PictureView::snapshot(before->picture, before->outlines, before->mtf50);
    }
    m_phase = Phase::Open;
}

void CheckKeeper::setBefore(double now)
{
    const Entry *live = figureAt(now, LiveSeconds);
    if (!live)
        return;
    open(live);
    emit changed();
}

bool CheckKeeper::canTakeAfter(double now) const
{
    return m_phase == Phase::Open && m_check.before.valid && hasLiveFigure(now);
}

void CheckKeeper::takeAfter(double now)
{
    if (!canTakeAfter(now))
        return;
    finishAfter(figureAt(now, LiveSeconds));
}

void CheckKeeper::calibrationStarted(double now)
{
    // May find nothing: the check then opens without a before. open() leaves the phase at Open, so
    // Calibrating has to be set after it.
    open(figureAt(now, BeforeReach));
    m_phase = Phase::Calibrating;
    emit changed();
}

void CheckKeeper::calibrationEnded(const QString &outcome, double now)
{
    // A refusal in place of an acknowledgement: the calibration never started, but it was
    // asked for now.
    if (m_phase != Phase::Calibrating)
        open(figureAt(now, BeforeReach));
    m_check.calibration = outcome;
    if (outcome == QLatin1String("completed")) {
        m_phase = Phase::Settling;
        m_settle.start(now);
        emit changed();
        return;
    }
    // Any outcome but "completed" ends the check at once, with no after figure.
    record();
}

void CheckKeeper::finishAfter(const Entry *after)
{
    m_settle.stop();
    if (after) {
        m_check.after = CheckFigure::of(after->figure);
        m_afterSnapshot = PictureView::snapshot(after->picture, after->outlines, after->mtf50);
    }
    // The snapshot is taken first because record() emits signals once the check is stored.
    record();
}

void CheckKeeper::close()
{
    switch (m_phase) {
    case Phase::Calibrating:
        // Its end was never told.
        m_check.calibration = QStringLiteral("link lost");
        record();
        break;
    case Phase::Open:
    case Phase::Settling:
        m_settle.stop();
        record();
        break;
    case Phase::None:
    case Phase::Recorded:
        break;
    }
}

void CheckKeeper::record()
{
    // Set before any signal goes out, so a slot that leads back to close() finds nothing left to
    // record. It stays Recorded even if the append fails; only the signal differs.
    m_phase = Phase::Recorded;
    m_check.finished = QDateTime::currentDateTime();
    m_check.picture = m_pictureSize;
    m_check.paper = m_paper;
    m_check.toneCurve = m_toneCurve;
    QString error;
    if (m_history.append(m_check, m_beforeSnapshot, m_afterSnapshot, &error))
        emit recorded(m_check);
    else
        emit recordFailed(error);
    emit changed();
}
