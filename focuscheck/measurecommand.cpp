/*
 * Runs one timed stream measurement for the command line and turns its signals into text lines and
 * a single exit status. start() connects to a new StreamMeter, starts it and then asks for the
 * measurement. Seconds are printed as they come, and the summary, a failed start and a later
 * failure all end in finish(), which keeps the first outcome.
 */
#include "measurecommand.h"

#include "focushistory.h"
#include "framesource.h"
#include "streammeter.h"

#include <QCoreApplication>

MeasureCommand::MeasureCommand(const QString &addressOrUrl, double seconds, QObject *parent)
    : QObject(parent)
    , m_camera(addressOrUrl)
    , m_url(FrameSource::streamUrl(addressOrUrl))
    , m_seconds(seconds)
{
}

MeasureCommand::~MeasureCommand()
{
    // The meter is made without a parent, so it is deleted here; if start() was never called the
    // pointer is null and nothing happens.
    delete m_meter;
}

QString MeasureCommand::figureText(const focus::Figure &figure)
{
    // Decimals are fixed, so 0.2 prints as 0.2000, and with a dot in any locale, because a plain
    // %1 does not localise.
    return QStringLiteral("mtf50=%1 mtf50p=%2 lp_mm=%3 edges=%4 pictures=%5")
        .arg(figure.mtf50, 0, 'f', 4)
        .arg(figure.mtf50p, 0, 'f', 4)
        .arg(figure.lpPerMm, 0, 'f', 3)
        .arg(figure.edges)
        .arg(figure.pictures);
}

void MeasureCommand::printLine(std::FILE *to, const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), to);
    // Without the flush, output sent to a pipe would wait in stdio's buffer.
    std::fflush(to);
}

void MeasureCommand::start()
{
    m_meter = new StreamMeter(m_url, m_seconds);
    connect(m_meter, &StreamMeter::firstPicture, this, [](const QSize &size) {
        printLine(stdout,
                  QStringLiteral("first picture %1x%2").arg(size.width()).arg(size.height()));
    });
    connect(m_meter, &StreamMeter::second, this, &MeasureCommand::onSecond);
    connect(m_meter, &StreamMeter::measured, this, &MeasureCommand::onMeasured);
    connect(m_meter, &StreamMeter::failed, this,
            [this](int status, const QString &message) { finish(status, message); });
    QString error;
    printLine(stdout, QStringLiteral("measuring %1 for %2 s").arg(m_url).arg(m_seconds));
    // StreamMeter::start() reports its own failure through the return value and the text, not
    // through failed(), so it is handed to finish() here.
    if (!m_meter->start(&error)) {
        finish(NoStream, error);
        return;
    }
    m_meter->measure(m_seconds);
}

void MeasureCommand::onSecond(int count, const FocusReport &report)
{
    QString line = QStringLiteral("t=%1s ").arg(count);
    if (!report.sheetFound)
        line += QStringLiteral("no calibration sheet in view");
    else if (!report.figure.valid)
        line += QStringLiteral("sheet in view, no edge measured");
    else
        line += figureText(report.figure) +
                QStringLiteral(" spread=%1").arg(report.figure.mtf50Spread, 0, 'f', 4);
    line += QStringLiteral(" skipped=%1").arg(report.picturesSkipped);
    printLine(stdout, line);
}

void MeasureCommand::onMeasured(const FocusReport &report)
{
    // Which camera and when, so that a script's log of many cameras reads on its own.
    printLine(stdout, figureText(report.summary) +
                          QStringLiteral(" camera=%1 time=%2")
                              .arg(m_camera, FocusHistory::timeText(QDateTime::currentDateTime())));
    finish(Measured);
}

void MeasureCommand::finish(int status, const QString &message)
{
    // The status starts at -1, so 0 or more means an outcome is already reported; a failure after
    // Measured neither prints nor emits again.
    if (m_status >= 0)
        return;
    m_status = status;
    if (!message.isEmpty())
        printLine(stderr, QStringLiteral("quillmera-focus: ") + message);
    // Reported from the event loop, so a caller may connect after start().
    QMetaObject::invokeMethod(
        this, [this, status] { emit finished(status); }, Qt::QueuedConnection);
}
