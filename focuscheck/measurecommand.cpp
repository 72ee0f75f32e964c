#include "measurecommand.h"

#include "focusanalyzer.h"
#include "framemailbox.h"
#include "framesource.h"

#include <QCoreApplication>

namespace {

QString figureText(const focus::Figure &figure)
{
    return QStringLiteral("mtf50=%1 mtf50p=%2 lp_mm=%3 edges=%4 pictures=%5")
        .arg(figure.mtf50, 0, 'f', 4)
        .arg(figure.mtf50p, 0, 'f', 4)
        .arg(figure.lpPerMm, 0, 'f', 3)
        .arg(figure.edges)
        .arg(figure.pictures);
}

void printLine(std::FILE *to, const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), to);
    std::fflush(to);
}

} // namespace

MeasureCommand::MeasureCommand(const QString &addressOrUrl, double seconds, QObject *parent)
    : QObject(parent)
    , m_url(FrameSource::streamUrl(addressOrUrl))
    , m_seconds(seconds)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &MeasureCommand::onSecond);
    m_firstPictureTimer.setSingleShot(true);
    m_firstPictureTimer.setInterval(FirstPictureTimeoutMs);
    connect(&m_firstPictureTimer, &QTimer::timeout, this, &MeasureCommand::onFirstPictureLate);
}

MeasureCommand::~MeasureCommand()
{
    // The player first, so nothing posts into the mailbox the worker reads.
    delete m_source;
    m_worker.quit();
    m_worker.wait();
    delete m_analyzer;
    delete m_mailbox;
}

void MeasureCommand::start()
{
    m_mailbox = new FrameMailbox;
    m_analyzer = new FocusAnalyzer(m_mailbox);
    m_analyzer->setSummarySeconds(m_seconds + 1);
    m_analyzer->moveToThread(&m_worker);
    connect(m_analyzer, &FocusAnalyzer::analysed, this, &MeasureCommand::onAnalysed,
            Qt::QueuedConnection);
    m_worker.start();

    m_source = new FrameSource;
    m_source->addMailbox(m_mailbox);
    connect(m_source, &FrameSource::streamEnded, this, &MeasureCommand::onStreamEnded);
    if (!m_source->hasEngine()) {
        finish(NoStream, QStringLiteral("cannot start libvlc"));
        return;
    }
    printLine(stdout, QStringLiteral("measuring %1 for %2 s").arg(m_url).arg(m_seconds));
    if (!m_source->play(m_url)) {
        finish(NoStream, QStringLiteral("libvlc cannot play %1").arg(m_url));
        return;
    }
    m_firstPictureTimer.start();
}

void MeasureCommand::onAnalysed(const FocusReport &report)
{
    if (m_status >= 0)
        return;
    if (!m_havePicture) {
        // The seconds count from the first picture: connecting and buffering are not measured.
        m_havePicture = true;
        m_firstPictureTimer.stop();
        m_startTime = report.time;
        m_tick.start();
        printLine(stdout, QStringLiteral("first picture %1x%2")
                              .arg(report.pictureSize.width())
                              .arg(report.pictureSize.height()));
    }
    m_sheetEverFound |= report.sheetFound;
    m_latest = report;
}

void MeasureCommand::onSecond()
{
    if (m_status >= 0)
        return;
    ++m_secondsDone;
    QString line = QStringLiteral("t=%1s ").arg(m_secondsDone);
    if (!m_latest.sheetFound)
        line += QStringLiteral("no calibration sheet in view");
    else if (!m_latest.figure.valid)
        line += QStringLiteral("sheet in view, no edge measured");
    else
        line += figureText(m_latest.figure) +
                QStringLiteral(" spread=%1").arg(m_latest.figure.mtf50Spread, 0, 'f', 4);
    line += QStringLiteral(" skipped=%1").arg(m_latest.picturesSkipped);
    printLine(stdout, line);
    if (m_secondsDone < m_seconds)
        return;

    const focus::Figure &summary = m_latest.summary;
    if (summary.valid) {
        printLine(stdout, figureText(summary));
        finish(Measured);
    } else if (!m_sheetEverFound) {
        finish(NoSheet, QStringLiteral("no calibration sheet in view at %1").arg(m_url));
    } else {
        finish(NoSheet, QStringLiteral("the calibration sheet is in view at %1, but none of its "
                                       "edges could be measured")
                            .arg(m_url));
    }
}

void MeasureCommand::onStreamEnded()
{
    finish(NoStream, m_havePicture
                         ? QStringLiteral("the stream %1 ended while measuring").arg(m_url)
                         : QStringLiteral("no stream at %1").arg(m_url));
}

void MeasureCommand::onFirstPictureLate()
{
    finish(NoStream, QStringLiteral("no picture from %1 within %2 s")
                         .arg(m_url)
                         .arg(FirstPictureTimeoutMs / 1000));
}

void MeasureCommand::finish(int status, const QString &message)
{
    if (m_status >= 0)
        return;
    m_status = status;
    m_tick.stop();
    m_firstPictureTimer.stop();
    if (!message.isEmpty())
        printLine(stderr, QStringLiteral("quillmera-focus: ") + message);
    // Reported from the event loop, so a caller may connect after start().
    QMetaObject::invokeMethod(
        this, [this, status] { emit finished(status); }, Qt::QueuedConnection);
}
