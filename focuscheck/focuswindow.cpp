/*
 * Shows a camera's live stream with its sharpness figure and leads the operator, or the
 * calibration tool over a local link, through a before and after check. The source feeds two
 * mailboxes: one is emptied here for display, the other by the analyzer on a worker thread, whose
 * reports come back queued. Each report updates the figure on screen and then goes to the keeper,
 * which holds the check and its phases; showCheck() puts that state into words. play() and stop()
 * clear the window's stream state, and m_havePicture keeps late reports of an earlier stream out.
 * Times given to the keeper and the graph come from the source's clock.
 */
#include "focuswindow.h"

#include "checkkeeper.h"
#include "checkreport.h"
#include "figuretext.h"
#include "focusanalyzer.h"
#include "focuscomparison.h"
#include "framemailbox.h"
#include "framesource.h"
#include "historydialog.h"
#include "linklistener.h"
#include "sessionchannel.h"
#include "sharpnessscale.h"
#include "streamprobe.h"
#include "ui_focuswindow.h"
#include "windowplacement.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

const char MessageTitle[] = "Quillmera Focus Check";
// One point a second keeps five minutes of graph small and its line calm.
const double GraphInterval = 1.0;
// The size the window prefers, where the screen has room for it.
const QSize PreferredSize(980, 600);
// While the window is this new, it keeps clear of the tool's windows as they are told.
const int PlacementMs = 10000;
// Covering the tool box hides Calibrate; covering the main window only some of the preview.
const double ToolBoxWeight = 100;

QString colourRule(const QColor &colour)
{
    return QStringLiteral("QLabel{\n\tcolor : %1;\n}").arg(colour.name());
}

QString timeOfDay(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

FocusWindow::FocusWindow(const FocusHistory &history, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::FocusWindow)
    , m_source(nullptr)
    , m_viewMailbox(new FrameMailbox(this))
    , m_analysisMailbox(new FrameMailbox)
    , m_analyzer(nullptr)
    , m_listener(new LinkListener(this))
    , m_keeper(new CheckKeeper(history, this))
{
    ui->setupUi(this);

    // Neither the analyzer nor its mailbox gets a parent: an object with a parent cannot be moved
    // to another thread, and both must live until the worker has stopped, so the destructor
    // deletes them by hand.
    m_analyzer = new FocusAnalyzer(m_analysisMailbox);
    m_analyzer->moveToThread(&m_worker);
    m_worker.setObjectName(QStringLiteral("focus analysis"));
    connect(m_analyzer, &FocusAnalyzer::analysed, this, &FocusWindow::onAnalysed,
            Qt::QueuedConnection);
    m_worker.start();

    m_source = new FrameSource(this);
    m_source->addMailbox(m_viewMailbox);
    m_source->addMailbox(m_analysisMailbox);
    // Queued, so that the picture is taken and painted from the window's own event loop and not
    // from inside the call that posts it.
    connect(m_viewMailbox, &FrameMailbox::frameWaiting, this, &FocusWindow::onPictureWaiting,
            Qt::QueuedConnection);
    connect(m_source, &FrameSource::streamEnded, this, &FocusWindow::onStreamEnded);

    connect(ui->connectBtn, &QPushButton::clicked, this, &FocusWindow::onConnectBtnClicked);
    connect(ui->ipEdit, &QLineEdit::returnPressed, this, &FocusWindow::onConnectBtnClicked);
    connect(ui->beforeBtn, &QPushButton::clicked, this, &FocusWindow::onBeforeBtnClicked);
    connect(ui->afterBtn, &QPushButton::clicked, this, &FocusWindow::onAfterBtnClicked);
    connect(ui->reportBtn, &QPushButton::clicked, this, &FocusWindow::onReportBtnClicked);
    connect(ui->historyBtn, &QPushButton::clicked, this, &FocusWindow::onHistoryBtnClicked);

    connect(m_keeper, &CheckKeeper::changed, this, &FocusWindow::showCheck);
    // Completes a disconnect that was put off in onLinkMessage() while the check still waited for
    // its after.
    connect(m_keeper, &CheckKeeper::recorded, this, [this] {
        if (m_stopWhenRecorded) {
            m_stopWhenRecorded = false;
            stop();
        }
    });
    connect(m_keeper, &CheckKeeper::recordFailed, this, [](const QString &error) {
        showMessage(QStringLiteral("Can not keep the check in the record. ") + error);
    });
    // Figures go stale and settling runs on even when no report arrives, so the buttons and the
    // keeper need a beat of their own.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &FocusWindow::onTick);
    m_tick.start();

    clearFigure();
    ui->pictureView->setNotice(tr("Enter the camera's address and connect"));
    setStatus(tr("Not connected"));
    showCheck();

    // The tool of this desktop session finds the window here; where another Focus Check
    // follows it already, this one works on its own.
    connect(m_listener, &LinkListener::messageReceived, this, &FocusWindow::onLinkMessage);
    m_listener->listen(SessionChannel::serverName());
    // At this point no tool window is known, so this places the window on the primary screen;
    // messages with window positions place it again.
    placeWindow();

    if (!m_source->hasEngine()) {
        showMessage(QStringLiteral("Can not open your live stream."));
        // Without a video engine there is nothing to measure: end once the loop runs (a quit
        // before exec() would be lost), with a failure status.
        QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
    }
}

FocusWindow::~FocusWindow()
{
    // Closed first, while the source and the widgets that the keeper's signals lead to still
    // exist. It also covers a window destroyed without a close event.
    m_keeper->close();
    // The player first, so nothing posts into the mailboxes any more.
    delete m_source;
    m_source = nullptr;
    // The worker must have ended before the analyzer and its mailbox go: it may still be busy with
    // a picture, and an object of another thread may be deleted from here only once that thread
    // has finished.
    m_worker.quit();
    m_worker.wait();
    delete m_analyzer;
    delete m_analysisMailbox;
    delete ui;
}

bool FocusWindow::followsTool() const
{
    return m_following;
}

// exec() runs an event loop of its own until the box is closed. Ticks, pictures and link messages
// are still handled meanwhile, so a caller should have the window's state in order before it calls
// this.
void FocusWindow::showMessage(const QString &text)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromLatin1(MessageTitle));
    box.setText(text);
    box.exec();
}

void FocusWindow::closeEvent(QCloseEvent *event)
{
    // What was measured of an open check is kept.
    m_keeper->close();
    QMainWindow::closeEvent(event);
}

void FocusWindow::showEvent(QShowEvent *event)
{
    // Show events also come when a minimised window returns; only the first one starts the clock
    // that PlacementMs is measured against.
    if (!m_shown.isValid())
        m_shown.start();
    QMainWindow::showEvent(event);
}

void FocusWindow::setStatus(const QString &text)
{
    ui->statusLabel->setText(text);
    ui->statusLabel->setToolTip(text);
}

void FocusWindow::clearFigure()
{
    m_current = focus::Figure();
    // Without this, a new stream with the same advice as the last would look unchanged in
    // showFigure() and the advice would not be shown again.
    m_advice.clear();
    showFigureText(QStringLiteral("\u2014"), QColor(0x80, 0x80, 0x80));
    ui->lpLabel->setText(QString());
    ui->detailLabel->setText(QString());
    ui->noteLabel->setText(QString());
    ui->noteLabel->setVisible(false);
    updateButtons();
}

// Switches to a camera in a fixed order: the old stream is stopped, the flags and figure of that
// stream are cleared, and only then does the new one start. The keeper is told of the camera
// before pictures of it can arrive.
void FocusWindow::play(const QString &camera)
{
    const QString url = FrameSource::streamUrl(camera);
    m_source->stop();
    m_havePicture = false;
    // A stop still waiting for the old camera's record must not end the new stream.
    m_stopWhenRecorded = false;
    m_camera = camera;
    m_keeper->setCamera(camera);
    if (ui->ipEdit->text() != camera)
        ui->ipEdit->setText(camera);
    ui->pictureView->clear();
    ui->pictureView->setNotice(tr("Waiting for the picture\u2026"));
    // The gap keeps the graph from joining the last point of the old stream to the first of the
    // new one.
    ui->sharpnessGraph->addGap(m_source->now());
    ui->sharpnessGraph->setBefore(0);
    clearFigure();
    // The analyzer lives on the worker thread, so the reset is queued to run there between its
    // other work rather than called across threads.
    QMetaObject::invokeMethod(m_analyzer, "reset", Qt::QueuedConnection);
    if (!m_source->play(url)) {
        ui->pictureView->setNotice(tr("No stream"));
        setStatus(tr("Not connected"));
        updateButtons();
        showMessage(QStringLiteral("Can not open your live stream."));
        return;
    }
    setStatus(tr("Connecting to %1").arg(url));
    updateButtons();
    showCheck();
}

// Ends following as well: after a Disconnect by hand, the tool takes the window along again only
// with a later message that reaches follow(). The camera's name stays, so the check on show keeps
// its label.
void FocusWindow::stop()
{
    m_source->stop();
    m_havePicture = false;
    m_following = false;
    m_stopWhenRecorded = false;
    m_keeper->addGap(m_source->now());
    ui->pictureView->clear();
    ui->pictureView->setNotice(tr("Disconnected"));
    ui->sharpnessGraph->addGap(m_source->now());
    clearFigure();
    setStatus(tr("Not connected"));
    showCheck();
}

void FocusWindow::onConnectBtnClicked()
{
    // Disconnect gives the stream back, to a tool that needs it where a camera serves one.
    if (m_source->isPlaying()) {
        stop();
        return;
    }
    // A connection made by hand is the operator's own; with this cleared, the tool's Disconnected
    // message does not stop it.
    m_following = false;
    play(ui->ipEdit->text());
}

void FocusWindow::onStreamEnded()
{
    // Remembered before the flag is cleared, because it decides the notice and whether a cause is
    // looked for. A stream that has given a picture simply ended; one that never did may have been
    // refused, and that is worth a probe.
    const bool hadPicture = m_havePicture;
    m_havePicture = false;
    m_keeper->addGap(m_source->now());
    ui->pictureView->clear();
    ui->pictureView->setNotice(hadPicture ? tr("The stream has ended") : tr("No stream"));
    ui->sharpnessGraph->addGap(m_source->now());
    clearFigure();
    setStatus(tr("Not connected"));
    showCheck();
    if (!hadPicture)
        explainNoStream(m_source->url(), m_camera);
}

// The answer comes later through the signal, so the lambda keeps its own copy of the camera's
// name: m_camera may be another by then. Whether the tool is named as the viewer depends on the
// camera it shows when the answer arrives.
void FocusWindow::explainNoStream(const QString &url, const QString &camera)
{
    // Whether the camera serves one viewer and has one, or fails for another reason.
    setStatus(tr("No stream from %1").arg(url));
    auto *probe = new StreamProbe(this);
    connect(probe, &StreamProbe::finished, this, [this, probe, camera](StreamProbe::Result result) {
        // The lambda runs inside the probe's own signal, so the probe may be deleted only after
        // control is back in the event loop.
        probe->deleteLater();
        if (result != StreamProbe::Result::Taken) {
            showMessage(QStringLiteral("Can not open your live stream."));
            return;
        }
        const bool tool = camera == m_toolCamera;
        setStatus(tr("The camera gives its stream to one viewer at a time"));
        showMessage(
            tool ? QStringLiteral("Can not open the live stream of %1: the camera gives its stream "
                                  "to one viewer at a time, and Quillmera Camera Recalibration "
                                  "Tool is showing it. Focus Check can measure this camera only "
                                  "while the tool does not show its picture.")
                       .arg(camera)
                 : QStringLiteral("Can not open the live stream of %1: the camera gives its stream "
                                  "to one viewer at a time, and another viewer has it now. "
                                  "Disconnect that viewer, then connect here again.")
                       .arg(camera));
    });
    probe->probe(url);
}

// Asks for a second stream while this window holds the first. If the probe finds it taken, the
// camera serves a single viewer and this window is the one in the tool's way.
void FocusWindow::giveStreamBackIfOnlyOne(const QString &camera)
{
    // While this window plays it, a camera that serves one viewer refuses the next one.
    auto *probe = new StreamProbe(this);
    connect(probe, &StreamProbe::finished, this, [this, probe, camera](StreamProbe::Result result) {
        probe->deleteLater();
        // The operator may have disconnected or changed cameras while the probe ran; its answer
        // then no longer concerns what is playing.
        if (result != StreamProbe::Result::Taken || camera != m_camera || !m_source->isPlaying())
            return;
        stop();
        // Remembered so that follow() does not take the stream back at the tool's next message. It
        // holds as long as the tool shows this same camera.
        m_oneViewerCamera = camera;
        setStatus(tr("The camera gives its stream to one viewer at a time"));
        showMessage(
            QStringLiteral("The camera at %1 gives its live stream to one viewer at a time, "
                           "and Quillmera Camera Recalibration Tool has just connected to "
                           "it: Focus Check has let go of the stream so that the tool can "
                           "show it. Press Connect in the tool box again if its preview "
                           "stays black.")
                .arg(camera));
    });
    probe->probe(m_source->url());
}

void FocusWindow::onPictureWaiting()
{
    FrameMailbox::Frame frame;
    // take() stands first so that it is called even when the stream has stopped, and a frame left
    // waiting is not kept for the next stream.
    if (!m_viewMailbox->take(&frame) || !m_source->isPlaying())
        return;
    if (!m_havePicture) {
        m_havePicture = true;
        setStatus(tr("Live: %1 (%2 \u00d7 %3)")
                      .arg(m_source->url())
                      .arg(frame.picture.width())
                      .arg(frame.picture.height()));
        ui->pictureView->setNotice(tr("Looking for the calibration sheet\u2026"));
    }
    // Kept for the keeper, which gets it with the next report. Display and analysis have separate
    // mailboxes, so it is the latest picture shown and not necessarily the very one analysed.
    m_lastPicture = frame.picture;
    ui->pictureView->setPicture(frame.picture);
}

void FocusWindow::onAnalysed(const FocusReport &report)
{
    // A report on a picture of a stream that is gone, or before the reset reached the worker.
    if (!m_havePicture || !m_source->isPlaying())
        return;
    // Comes first because it sets m_current, which the buttons and the live comparison in
    // showCheck() both read.
    showFigure(report);
    m_keeper->addReport(report, m_lastPicture);
    updateButtons();
    showCheck();
}

// Tells three cases apart: no sheet, a sheet without a readable edge, and a valid figure. The
// first two show a grey dash, so an old number does not stay on screen as if it were live.
void FocusWindow::showFigure(const FocusReport &report)
{
    if (report.sheetFound)
        ui->pictureView->setEdges(report.edgeOutlines, report.edgeMtf50);
    else
        ui->pictureView->setEdges({}, {});

    const focus::Figure &figure = report.figure;
    m_current = figure;
    if (!report.sheetFound) {
        ui->pictureView->setNotice(tr("No calibration sheet in view"));
        showFigureText(QStringLiteral("\u2014"), QColor(0x80, 0x80, 0x80));
        ui->lpLabel->setText(QString());
        ui->detailLabel->setText(tr("No calibration sheet in view"));
    } else if (!figure.valid) {
        ui->pictureView->setNotice(tr("No edge of the sheet can be measured"));
        showFigureText(QStringLiteral("\u2014"), QColor(0x80, 0x80, 0x80));
        ui->lpLabel->setText(QString());
        ui->detailLabel->setText(tr("The sheet is in view, but none of its edges reads."));
    } else {
        ui->pictureView->setNotice(QString());
        showFigureText(QString::number(figure.mtf50, 'f', 3), SharpnessScale::colour(figure.mtf50));
        ui->lpLabel->setText(tr("%1 lp/mm on the sheet").arg(figure.lpPerMm, 0, 'f', 2));
        ui->detailLabel->setText(
            tr("\u00b1 %1  \u00b7  MTF50P %2  \u00b7  %3 edges in %4 pictures")
                .arg(FigureText::uncertainty(figure.mtf50, figure.mtf50Uncertainty))
                .arg(figure.mtf50p, 0, 'f', 3)
                .arg(figure.edges)
                .arg(figure.pictures));
    }
    // Why there is no figure and what to do, where the analysis can tell.
    if (report.advice != m_advice) {
        // The status line is rewritten only when the advice changes, not with each report, so a
        // text set elsewhere, such as the camera's refusal, stays readable.
        m_advice = report.advice;
        if (!m_advice.isEmpty())
            setStatus(m_advice);
        else
            setStatus(tr("Live: %1 (%2 \u00d7 %3)")
                          .arg(m_source->url())
                          .arg(report.pictureSize.width())
                          .arg(report.pictureSize.height()));
    }
    ui->noteLabel->setVisible(report.otherSheetInView);
    ui->noteLabel->setText(report.otherSheetInView
                               ? tr("Another calibration sheet is in view: only one is measured.")
                               : QString());
    // The second test is for a clock that starts again: with the last point at 300 s and a report
    // at 2 s, the difference of -298 would hold the graph still until the time had passed 301 s.
    if (report.time - m_lastGraphTime >= GraphInterval || report.time < m_lastGraphTime) {
        m_lastGraphTime = report.time;
        if (figure.valid)
            ui->sharpnessGraph->addPoint(report.time, figure.mtf50, figure.mtf50Uncertainty);
        else
            ui->sharpnessGraph->addGap(report.time);
    }
}

void FocusWindow::showFigureText(const QString &text, const QColor &colour)
{
    ui->figureLabel->setText(text);
    ui->figureLabel->setStyleSheet(
        QStringLiteral("QLabel{\n\tfont-size : 52px;\n\tfont-weight : bold;\n\tcolor : %1;\n}")
            .arg(colour.name()));
}

// Before needs a playing stream, a picture, a valid figure on show and one the keeper still counts
// as live at this moment. The answer changes with time alone, so onTick() calls this too. The
// source is tested because the destructor sets it to null.
void FocusWindow::updateButtons()
{
    const double now = m_source ? m_source->now() : 0;
    const bool live = m_source && m_source->isPlaying() && m_havePicture && m_current.valid &&
                      m_keeper->hasLiveFigure(now);
    ui->beforeBtn->setEnabled(live);
    ui->afterBtn->setEnabled(live && m_keeper->canTakeAfter(now));
    ui->reportBtn->setEnabled(m_keeper->phase() == CheckKeeper::Phase::Recorded);
    ui->connectBtn->setText(m_source && m_source->isPlaying() ? tr("Disconnect") : tr("Connect"));
}

void FocusWindow::onBeforeBtnClicked()
{
    m_keeper->setBefore(m_source->now());
}

void FocusWindow::onAfterBtnClicked()
{
    m_keeper->takeAfter(m_source->now());
}

void FocusWindow::onTick()
{
    // The keeper goes first, as the tick may change its phase. The text is renewed here only while
    // settling, because it counts the seconds; other changes arrive through the keeper's signal.
    m_keeper->tick(m_source->now());
    updateButtons();
    if (m_keeper->phase() == CheckKeeper::Phase::Settling)
        showCheck();
}

// Builds the whole check panel afresh from the keeper's state, so it may be called at any time and
// in any phase. It also sets the graph's before line, where 0 stands for none.
void FocusWindow::showCheck()
{
    const RecordedCheck &check = m_keeper->check();
    const CheckKeeper::Phase phase = m_keeper->phase();
    ui->cameraLabel->setText(m_camera.isEmpty() ? tr("No camera") : tr("Camera %1").arg(m_camera));

    if (phase == CheckKeeper::Phase::None) {
        ui->beforeLabel->setText(tr("Set a reference before you calibrate, then compare."));
        ui->sharpnessGraph->setBefore(0);
    } else if (check.before.valid) {
        ui->beforeLabel->setText(
            tr("Before: %1 cycles per pixel, at %2")
                .arg(FigureText::withUncertainty(check.before.mtf50, check.before.uncertainty))
                .arg(timeOfDay(check.started)));
        ui->sharpnessGraph->setBefore(check.before.mtf50);
    } else {
        ui->beforeLabel->setText(
            tr("No before: the sheet was not measured just before the calibration started."));
        ui->sharpnessGraph->setBefore(0);
    }

    // The check's own change once it has its after; until then the live figure's.
    FocusComparison comparison = check.comparison();
    // While a check is open, the operator sees how the live figure compares with the reference.
    // Once recorded without an after, the check is closed, and a live figure must not pass for its
    // result.
    if (!check.after.valid && check.before.valid && m_current.valid &&
        phase != CheckKeeper::Phase::Recorded)
        comparison = FocusComparison(check.before.mtf50, check.before.uncertainty, m_current.mtf50,
                                     m_current.mtf50Uncertainty);
    if (!comparison.isValid()) {
        ui->changeLabel->setText(QString());
        ui->verdictLabel->setText(QString());
    } else {
        const FocusComparison::Verdict verdict = comparison.verdict();
        // This grey stays for a change within the uncertainty. Unknown cannot get here, as an
        // invalid comparison went the other way.
        QColor colour(0xa0, 0xa0, 0xa0);
        if (verdict == FocusComparison::Verdict::Sharper)
            colour = SharpnessScale::colour(SharpnessScale::Grade::Sharp);
        else if (verdict == FocusComparison::Verdict::Softer)
            colour = SharpnessScale::colour(SharpnessScale::Grade::Soft);
        ui->changeLabel->setText(comparison.changeText());
        ui->verdictLabel->setText(FocusComparison::verdictText(verdict));
        ui->verdictLabel->setStyleSheet(colourRule(colour));
    }

    QString state;
    switch (phase) {
    case CheckKeeper::Phase::None:
        if (m_following)
            state = tr("Following Quillmera Camera Recalibration Tool: each calibration is "
                       "checked and recorded.");
        break;
    case CheckKeeper::Phase::Open:
        state = tr("Set as After once the camera is calibrated; a calibration by the tool "
                   "starts a check of its own.");
        break;
    case CheckKeeper::Phase::Calibrating:
        state = tr("Calibrating\u2026");
        break;
    case CheckKeeper::Phase::Settling:
        state = tr("Calibration completed: waiting for the figure to settle (%1 s)")
                    .arg(int(m_keeper->settleElapsed(m_source->now())));
        break;
    case CheckKeeper::Phase::Recorded:
        if (check.after.valid)
            state =
                tr("Recorded at %1: after %2 cycles per pixel.")
                    .arg(timeOfDay(check.finished))
                    .arg(FigureText::withUncertainty(check.after.mtf50, check.after.uncertainty));
        else
            state = tr("Recorded at %1 without an after.").arg(timeOfDay(check.finished));
        if (check.calibration != QLatin1String("none"))
            state += QLatin1Char(' ') + tr("Calibration: %1.").arg(check.calibration);
        if (m_keeper->settleTimedOut())
            state += QLatin1Char(' ') + tr("The figure did not settle within %1 s: the after "
                                           "is the last figure read.")
                                            .arg(int(SettleWatch::MaxSeconds));
        break;
    }
    ui->checkLabel->setText(state);
    // The text is empty only when there is no check and no tool is followed; hiding the label then
    // leaves no blank line.
    ui->checkLabel->setVisible(!state.isEmpty());
    updateButtons();
}

void FocusWindow::onReportBtnClicked()
{
    // Only a recorded check has its final figures and finish time, so an open one is not put in a
    // report.
    if (m_keeper->phase() != CheckKeeper::Phase::Recorded)
        return;
    const RecordedCheck check = m_keeper->check();
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Report"),
        QDir(QDir::homePath()).filePath(HistoryDialog::reportFileName(check)),
        tr("PDF files (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!CheckReport::write(check, m_keeper->beforeSnapshot(), m_keeper->afterSnapshot(), path,
                            &error))
        showMessage(error);
}

void FocusWindow::onHistoryBtnClicked()
{
    HistoryDialog dialog(m_keeper->history(), this);
    dialog.exec();
}

void FocusWindow::follow(const QString &camera)
{
    // A camera that serves one viewer is left to the tool while it shows it.
    if (camera == m_oneViewerCamera && camera == m_toolCamera) {
        setStatus(tr("%1 gives its stream to one viewer at a time: the tool shows it").arg(camera));
        return;
    }
    m_oneViewerCamera.clear();
    m_following = true;
    // The camera already plays: starting it again would clear the figure and put a gap in the
    // graph for nothing.
    if (camera == m_camera && m_source->isPlaying()) {
        showCheck();
        return;
    }
    play(camera);
}

// Turns the tool's messages into calls on the stream and the keeper. Messages that end a stream or
// a calibration count only for the camera this window is on; Connected and CalibrationStarted may
// move it to another one.
void FocusWindow::onLinkMessage(const LinkMessage &message)
{
    using Kind = LinkMessage::Kind;
    const double now = m_source->now();
    switch (message.kind) {
    case Kind::Hello:
        m_toolWindows = message.windows;
        // Not shown yet, or shown less than ten seconds ago: later the operator may have put the
        // window somewhere on purpose, and it is left there.
        if (!m_shown.isValid() || m_shown.elapsed() < PlacementMs)
            placeWindow();
        // Set even when empty, and before follow(), which compares against it.
        m_toolCamera = message.camera;
        if (!message.camera.isEmpty())
            follow(message.camera);
        break;
    case Kind::Windows:
        m_toolWindows = message.windows;
        if (!m_shown.isValid() || m_shown.elapsed() < PlacementMs)
            placeWindow();
        break;
    case Kind::Connected:
        m_toolCamera = message.camera;
        // Playing that camera already, the window may hold the one stream it gives.
        if (message.camera == m_camera && m_source->isPlaying())
            giveStreamBackIfOnlyOne(message.camera);
        // Must come after the test above. follow() may start the stream itself, and the test would
        // then also hold for a stream that was not playing when the tool connected.
        follow(message.camera);
        break;
    case Kind::Disconnected:
        // Done whether or not this window follows the tool, since it also lifts the hold that
        // follow() puts on a camera with a single viewer.
        if (message.camera == m_toolCamera)
            m_toolCamera.clear();
        // A stream the operator opened by hand, or one of another camera, goes on.
        if (!m_following || message.camera != m_camera)
            break;
        // The check waiting for its after goes on with the stream; then the window lets go.
        if (m_keeper->phase() == CheckKeeper::Phase::Settling)
            m_stopWhenRecorded = true;
        else
            stop();
        break;
    case Kind::CalibrationStarted:
        if (message.camera != m_camera || !m_source->isPlaying())
            follow(message.camera);
        // Comes after follow(), since play() hands the keeper the new camera and the calibration
        // must be noted under that one.
        m_keeper->calibrationStarted(now);
        break;
    case Kind::CalibrationCompleted:
    case Kind::CalibrationRefused:
    case Kind::LinkLost:
        // The end of another camera's calibration must not close the check that is open here.
        if (message.camera != m_camera)
            break;
        m_keeper->calibrationEnded(message.kind == Kind::CalibrationCompleted ? "completed"
                                   : message.kind == Kind::CalibrationRefused ? "refused"
                                                                              : "link lost",
                                   now);
        // The reply's bytes are shown as spaced hex pairs in capitals: 0x0a 0xff reads "0A FF".
        if (message.kind == Kind::CalibrationRefused)
            setStatus(tr("The camera refused the calibration (its reply: %1)")
                          .arg(QString::fromLatin1(message.reply.toHex(' ').toUpper())));
        break;
    case Kind::Unknown:
        break;
    }
}

// Collects the tool's windows as weighted obstacles, picks a screen, and has WindowPlacement
// choose a rectangle on its free area that counts the window frame in.
void FocusWindow::placeWindow()
{
    QScreen *screen = nullptr;
    QVector<WindowPlacement::Obstacle> obstacles;
    for (const LinkMessage::Window &window : qAsConst(m_toolWindows)) {
        const bool box = window.role == QLatin1String("ToolBox");
        obstacles.append({window.frame, box ? ToolBoxWeight : 1.0});
        // The tool box decides the screen, wherever it stands in the list; without one, the first
        // window whose centre lies on a screen does. The primary screen is the fallback.
        if (!screen || box)
            screen = QGuiApplication::screenAt(window.frame.center());
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // What the window manager adds around the window; before it is shown, a title bar's worth.
    QMargins frame(0, 30, 0, 0);
    // The real frame can be measured only once the window is on screen. With outer left at 100 and
    // inner left at 102, the left margin is 2.
    if (isVisible()) {
        const QRect outer = frameGeometry();
        const QRect inner = geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QRect place = WindowPlacement::place(screen->availableGeometry(), obstacles,
                                               PreferredSize, minimumSize(), frame);
    // resize() sets the size without the frame while move() places the corner with it, so the
    // margins come off the size alone: with the 30 pixel guess, a place of 980 by 630 gives a
    // window of 980 by 600.
    resize(place.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    move(place.topLeft());
}
