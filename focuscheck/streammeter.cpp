/*
 * Plays a stream into two mailboxes: an analyzer on a worker thread uses one, the other supplies
 * the newest picture for snapshot(). Reports return through queued connections, so they are
 * handled on this object's thread. start() opens the stream and measure() sets the duration; the
 * first accepted report then starts a one-second tick, which ends in measured() or fail().
 */
#include "streammeter.h"

#include "focusanalyzer.h"
#include "framemailbox.h"
#include "framesource.h"
#include "pictureview.h"

StreamMeter::StreamMeter(const QString &url, double seconds, QObject *parent)
    : QObject(parent)
    , m_url(url)
{
    m_mailbox = new FrameMailbox;
    m_pictures = new FrameMailbox(this);
    m_analyzer = new FocusAnalyzer(m_mailbox);
    // The whole measurement, and a second to spare.
    m_analyzer->setSummarySeconds(seconds + 1);
    // Qt refuses to move an object that has a parent, so the analyzer is made without one and
    // deleted by hand in the destructor.
    m_analyzer->moveToThread(&m_worker);
    m_worker.setObjectName(QStringLiteral("focus analysis"));
    connect(m_analyzer, &FocusAnalyzer::analysed, this, &StreamMeter::onAnalysed,
            Qt::QueuedConnection);
    connect(m_pictures, &FrameMailbox::frameWaiting, this, &StreamMeter::onPictureWaiting,
            Qt::QueuedConnection);
    m_worker.start();

    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &StreamMeter::onSecond);
    m_firstPictureTimer.setSingleShot(true);
    m_firstPictureTimer.setInterval(FirstPictureTimeoutMs);
    connect(&m_firstPictureTimer, &QTimer::timeout, this, &StreamMeter::onFirstPictureLate);
}

StreamMeter::~StreamMeter()
{
    // The player first, so nothing posts into the mailboxes the worker reads.
    delete m_source;
    // The event loop must have ended before the analyzer is deleted from this thread, and a
    // QThread must not be destroyed while running. The analyzer goes before the mailbox it was
    // given.
    m_worker.quit();
    m_worker.wait();
    delete m_analyzer;
    delete m_mailbox;
}

bool StreamMeter::start(QString *error)
{
    m_source = new FrameSource;
    m_source->addMailbox(m_mailbox);
    m_source->addMailbox(m_pictures);
    connect(m_source, &FrameSource::streamEnded, this, &StreamMeter::onStreamEnded);
    if (!m_source->hasEngine()) {
        *error = QStringLiteral("cannot start libvlc");
        return false;
    }
    if (!m_source->play(m_url)) {
        *error = QStringLiteral("libvlc cannot play %1").arg(m_url);
        return false;
    }
    // Runs only once playing was accepted; the first report stops it.
    m_firstPictureTimer.start();
    return true;
}

double StreamMeter::now() const
{
    return m_source ? m_source->now() : 0;
}

QImage StreamMeter::snapshot() const
{
    // Without a sheet in the latest report the picture is returned plain, with no outlines.
    if (!m_latest.sheetFound)
        return PictureView::snapshot(m_picture, {}, {});
    return PictureView::snapshot(m_picture, m_latest.edgeOutlines, m_latest.edgeMtf50);
}

void StreamMeter::measure(double seconds)
{
    m_seconds = seconds;
    m_secondsDone = 0;
    m_sheetEverFound = false;
    m_measuring = true;
    m_started = false;
    // The first measurement counts from the first picture; a later one starts the analysis
    // afresh and counts from its first report.
    m_waitingForFresh = m_latest.picturesAnalysed > 0;
    // After 120 analysed pictures, a late report counting 121 is dropped in onAnalysed(), while
    // one counting 1 is taken as the fresh start.
    m_analysedBefore = m_latest.picturesAnalysed;
    if (m_waitingForFresh)
        QMetaObject::invokeMethod(m_analyzer, "reset", Qt::QueuedConnection);
}

void StreamMeter::onPictureWaiting()
{
    FrameMailbox::Frame frame;
    if (m_pictures->take(&frame))
        m_picture = frame.picture;
}

void StreamMeter::onAnalysed(const FocusReport &report)
{
    // Reports already queued when the stream failed still arrive and are ignored here.
    if (m_failed)
        return;
    if (!m_havePicture) {
        m_havePicture = true;
        m_firstPictureTimer.stop();
        emit firstPicture(report.pictureSize);
    }
    if (m_waitingForFresh) {
        // Reports made before the reset reached the worker still count the old pictures.
        if (report.picturesAnalysed > m_analysedBefore)
            return;
        m_waitingForFresh = false;
    }
    m_latest = report;
    emit analysed(report);
    if (!m_measuring)
        return;
    if (!m_started) {
        // The seconds count from this report and not from the call to measure(), so connecting
        // time does not shorten the measurement.
        m_started = true;
        m_tick.start();
    }
    // Remembers a sheet seen even once, which decides the message if no valid summary comes out.
    m_sheetEverFound |= report.sheetFound;
}

void StreamMeter::onSecond()
{
    if (!m_measuring || m_failed)
        return;
    // Whole ticks are counted, so a duration of 2.5 ends at the third. second() goes out before
    // the result, also for the last tick.
    ++m_secondsDone;
    emit second(m_secondsDone, m_latest);
    if (m_secondsDone < m_seconds)
        return;
    // Cleared before the result is emitted, so a slot on measured() can call measure() again
    // without its new state being overwritten here.
    m_tick.stop();
    m_measuring = false;
    if (m_latest.summary.valid) {
        emit measured(m_latest);
    } else if (!m_sheetEverFound) {
        fail(NoSheet, QStringLiteral("no calibration sheet in view at %1").arg(m_url));
    } else {
        fail(NoSheet, QStringLiteral("the calibration sheet is in view at %1, but none of its "
                                     "edges could be measured")
                          .arg(m_url));
    }
}

void StreamMeter::onStreamEnded()
{
    // Tells apart a stream that gave no report at all, one cut off during a measurement and one
    // that ended outside it.
    if (!m_havePicture)
        fail(NoStream, QStringLiteral("no stream at %1").arg(m_url));
    else if (m_measuring)
        fail(NoStream, QStringLiteral("the stream %1 ended while measuring").arg(m_url));
    else
        fail(NoStream, QStringLiteral("the stream %1 ended").arg(m_url));
}

void StreamMeter::onFirstPictureLate()
{
    fail(NoStream, QStringLiteral("no picture from %1 within %2 s")
                       .arg(m_url)
                       .arg(FirstPictureTimeoutMs / 1000));
}

void StreamMeter::fail(int status, const QString &message)
{
    // The first failure is final: measure() does not clear the flag, so later reports, ticks and
    // failures have no effect.
    if (m_failed)
        return;
    m_failed = true;
    m_measuring = false;
    m_tick.stop();
    m_firstPictureTimer.stop();
    emit failed(status, message);
}
