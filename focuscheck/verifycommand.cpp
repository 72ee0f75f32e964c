/*
 * Runs a whole check from the command line: measure the before, have the camera calibrate its
 * focus, wait for the figure to settle, measure the after, then record and print the comparison.
 * One StreamMeter serves both measurements, and m_stage decides what each signal or timeout means.
 * The stages run Before, Linking, Calibrating, Settling, After, Done. Every ending, good or bad,
 * goes through conclude(), which acts once and sends finished() from the event loop.
 */
#include "verifycommand.h"

#include "framesource.h"
#include "measurecommand.h"
#include "ptzsocket.h"
#include "streammeter.h"

#include <QUrl>

namespace {

// Four decimals, so 0.31234 prints as 0.3123; a figure that is not valid prints as a dash, which
// keeps the field present in the line.
QString figureField(const CheckFigure &figure)
{
    return figure.valid ? QString::number(figure.mtf50, 'f', 4) : QStringLiteral("-");
}

// Which program to look for when a camera takes one controller at a time.
const char OneControllerHint[] =
    "a camera that takes one control connection at a time does so while another program "
    "holds it: is Quillmera Camera Recalibration Tool connected to it? Disconnect it there "
    "and try again";

} // namespace

VerifyCommand::VerifyCommand(const QString &addressOrUrl, double seconds,
                             const FocusHistory &history, QObject *parent)
    : QObject(parent)
    , m_camera(addressOrUrl)
    , m_seconds(seconds)
    , m_history(history)
{
    // The control link goes to the stream's host when a URL is given.
    m_host = addressOrUrl;
    // A bare address is used as it stands; from a URL only the host is kept, without its port,
    // path or credentials.
    if (addressOrUrl.contains(QLatin1String("://")))
        m_host = QUrl(addressOrUrl).host();
    m_check.camera = addressOrUrl;
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &VerifyCommand::onTimeout);
}

// The tracker was built on the link, so it is deleted before it.
VerifyCommand::~VerifyCommand()
{
    delete m_meter;
    delete m_tracker;
    delete m_link;
}

void VerifyCommand::start()
{
    m_meter = new StreamMeter(FrameSource::streamUrl(m_camera), m_seconds);
    // Connected before start(), so that a failure reported during that call is not lost.
    connect(m_meter, &StreamMeter::failed, this, &VerifyCommand::onMeterFailed);
    connect(m_meter, &StreamMeter::analysed, this, &VerifyCommand::onAnalysed);
    connect(m_meter, &StreamMeter::measured, this, [this](const FocusReport &report) {
        // The same signal ends both measurements; the stage tells which one it was.
        if (m_stage == Stage::Before)
            onBefore(report);
        else if (m_stage == Stage::After)
            onAfter(report);
    });
    QString error;
    if (!m_meter->start(&error)) {
        conclude(NoStream, error);
        return;
    }
    m_meter->measure(m_seconds);
}

// Keeps the before and its picture while the lens is still untouched, and only then opens the
// control link.
void VerifyCommand::onBefore(const FocusReport &report)
{
    m_check.before = CheckFigure::of(report.summary);
    m_check.started = QDateTime::currentDateTime();
    m_beforeSnapshot = m_meter->snapshot();

    m_link = new PTZSocket;
    m_link->setShowsFailureBox(false);
    m_tracker = new CalibrationTracker(m_link);
    connect(m_link, &PTZSocket::connectionFailed, this, [this](const QString &reason) {
        conclude(
            NotCompleted,
            QStringLiteral("no control connection to %1 on port 5678: %2").arg(m_host, reason));
    });
    connect(m_tracker, &CalibrationTracker::started, this, [this] {
        m_acknowledged = true;
        // Restarts the same timer: the short wait for an acknowledgement becomes the longer wait
        // for completion, counted from now.
        m_timeout.start(CompletionTimeoutMs);
    });
    connect(m_tracker, &CalibrationTracker::ended, this, &VerifyCommand::onCalibrationEnded);
    connect(m_tracker, &CalibrationTracker::cameraDisconnected, this, &VerifyCommand::onLinkDown);
    // Set before connecting, so that a link dropped during the call is judged as Linking.
    m_stage = Stage::Linking;
    m_link->connectToCamera(m_host);
    // The connection can fail within the call above and conclude the command; no calibration may
    // be scheduled then.
    if (m_status >= 0)
        return;
    // The pause gives a camera that accepts a connection and closes it at once time to do so, and
    // onLinkDown() then reports it before any command is sent.
    QTimer::singleShot(LinkStandsMs, this, &VerifyCommand::sendCalibration);
}

void VerifyCommand::sendCalibration()
{
    // The single shot cannot be cancelled, so it may fire after the command has already ended.
    if (m_stage != Stage::Linking)
        return;
    m_stage = Stage::Calibrating;
    m_link->sendFocusCalibration();
    m_timeout.start(AcknowledgeTimeoutMs);
}

// Reports arrive throughout the run, but they feed the settle watch only after the calibration has
// completed.
void VerifyCommand::onAnalysed(const FocusReport &report)
{
    if (m_stage != Stage::Settling)
        return;
    if (m_settle.add(report.time, report.figure) == SettleWatch::State::Settled)
        startAfter();
}

// Reached when the figure settles or when the wait for that runs out, so both the timer and the
// watch are stopped here.
void VerifyCommand::startAfter()
{
    m_timeout.stop();
    m_settle.stop();
    m_stage = Stage::After;
    m_meter->measure(m_seconds);
}

void VerifyCommand::onAfter(const FocusReport &report)
{
    m_check.after = CheckFigure::of(report.summary);
    m_afterSnapshot = m_meter->snapshot();
    conclude(Completed);
}

void VerifyCommand::onCalibrationEnded(CalibrationTracker::Outcome outcome, const QByteArray &reply)
{
    // A late end, after a timeout or a lost link has concluded the command, must not change the
    // recorded outcome.
    if (m_stage != Stage::Calibrating)
        return;
    m_check.calibration = CalibrationTracker::outcomeName(outcome);
    switch (outcome) {
    case CalibrationTracker::Outcome::Completed:
        m_stage = Stage::Settling;
        m_settle.start(m_meter->now());
        // The watch advances only when a report arrives, so this timer covers a stream that has
        // gone quiet. The extra 500 ms let the watch decide first: a limit of 10 seconds would
        // give 10500.
        m_timeout.start(int(SettleWatch::MaxSeconds * 1000) + 500);
        break;
    case CalibrationTracker::Outcome::Refused:
        conclude(NotCompleted, QStringLiteral("the camera at %1 refused the calibration "
                                              "(its reply: %2)")
                                   .arg(m_host, QString::fromLatin1(reply.toHex(' ').toUpper())));
        break;
    case CalibrationTracker::Outcome::LinkLost:
        conclude(NotCompleted,
                 QStringLiteral("the control link to %1 went down while the camera calibrated")
                     .arg(m_host));
        break;
    }
}

// What a lost link means depends on the stage: before the command it points to another controller,
// during the calibration it ends the check, and afterwards it no longer matters.
void VerifyCommand::onLinkDown()
{
    if (m_status >= 0)
        return;
    switch (m_stage) {
    case Stage::Before:
        break;
    case Stage::Linking:
        conclude(NotCompleted,
                 QStringLiteral("the camera at %1 closed the control connection before the "
                                "calibration was sent: %2")
                     .arg(m_host, QLatin1String(OneControllerHint)));
        break;
    case Stage::Calibrating:
        m_check.calibration = QStringLiteral("link lost");
        conclude(NotCompleted,
                 m_acknowledged
                     ? QStringLiteral("the control link to %1 went down while the camera "
                                      "calibrated")
                           .arg(m_host)
                     : QStringLiteral("the camera at %1 closed the control connection before it "
                                      "answered the calibration: %2")
                           .arg(m_host, QLatin1String(OneControllerHint)));
        break;
    case Stage::Settling:
    case Stage::After:
    case Stage::Done:
        // The calibration is over; the picture tells the rest.
        break;
    }
}

void VerifyCommand::onTimeout()
{
    if (m_stage == Stage::Calibrating && !m_acknowledged) {
        conclude(NotCompleted, QStringLiteral("the camera at %1 did not answer the calibration "
                                              "command within %2 s (%3)")
                                   .arg(m_host)
                                   .arg(AcknowledgeTimeoutMs / 1000)
                                   .arg(QLatin1String(OneControllerHint)));
    } else if (m_stage == Stage::Calibrating) {
        m_check.calibration = QStringLiteral("link lost");
        conclude(NotCompleted, QStringLiteral("the camera at %1 did not report the calibration "
                                              "complete within %2 s")
                                   .arg(m_host)
                                   .arg(CompletionTimeoutMs / 1000));
    } else if (m_stage == Stage::Settling) {
        // Not a failure: the after is still measured, and the warning goes to stderr so that
        // stdout keeps only the result line.
        MeasureCommand::printLine(
            stderr, QStringLiteral("quillmera-focus: the figure did not settle within %1 s of "
                                   "the completion; measuring the after as it is")
                        .arg(SettleWatch::MaxSeconds));
        startAfter();
    }
}

// Can come at any stage. The meter's status is passed on unchanged, and a check that had reached
// the calibration is still recorded.
void VerifyCommand::onMeterFailed(int status, const QString &message)
{
    conclude(status, message);
}

QString VerifyCommand::line() const
{
    const FocusComparison comparison = m_check.comparison();
    const QString verdict = m_check.verdict();
    // The single arg() call with all six values fills the places in one pass, so a percent sign in
    // the camera's URL is not taken for a placeholder. The change carries its sign and one
    // decimal: 12.34 gives +12.3%.
    return QStringLiteral("camera=%1 before=%2 after=%3 change=%4 verdict=%5 calibration=%6")
        .arg(m_camera, figureField(m_check.before), figureField(m_check.after),
             comparison.isValid() ? QStringLiteral("%1%2%")
                                        .arg(comparison.percent() >= 0 ? "+" : "")
                                        .arg(comparison.percent(), 0, 'f', 1)
                                  : QStringLiteral("-"),
             verdict.isEmpty() ? QStringLiteral("-") : verdict, m_check.calibration);
}

// The first call wins: a status of zero or more marks the command as ended, and later calls return
// at once.
void VerifyCommand::conclude(int status, const QString &message)
{
    if (m_status >= 0)
        return;
    m_status = status;
    // Remembered because m_stage becomes Done next, while the tests below need the stage reached.
    // They compare with >=, so they depend on the order of the enumerators.
    const Stage stage = m_stage;
    m_stage = Stage::Done;
    m_timeout.stop();
    if (!message.isEmpty())
        MeasureCommand::printLine(stderr, QStringLiteral("quillmera-focus: ") + message);
    // A check is kept once the calibration was sent; without its before it proves nothing.
    if (stage >= Stage::Calibrating && m_check.before.valid) {
        m_check.finished = QDateTime::currentDateTime();
        // The picture size, paper and tone curve come from the newest report, whether or not an
        // after was measured.
        const FocusReport latest = m_meter->latest();
        m_check.picture = latest.pictureSize;
        m_check.paper = latest.paper;
        m_check.toneCurve = latest.toneCurve;
        QString error;
        // A check that cannot be stored is only reported; the status stays as it was.
        if (!m_history.append(m_check, m_beforeSnapshot, m_afterSnapshot, &error))
            MeasureCommand::printLine(stderr,
                                      QStringLiteral("quillmera-focus: not recorded: ") + error);
    }
    // One stage earlier than the record: when the control link fails, the before figure is still
    // printed although nothing is stored.
    if (stage >= Stage::Linking && m_check.before.valid)
        MeasureCommand::printLine(stdout, line());
    // The link goes with the command, once the call that ended it (a reply being read) is over.
    QMetaObject::invokeMethod(
        this, [this, status] { emit finished(status); }, Qt::QueuedConnection);
}
