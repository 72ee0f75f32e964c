#include "focuswindow.h"

#include "focusanalyzer.h"
#include "focuscomparison.h"
#include "framemailbox.h"
#include "framesource.h"
#include "sharpnessscale.h"
#include "ui_focuswindow.h"

#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

const char MessageTitle[] = "Quillmera Focus Check";
// One point a second keeps five minutes of graph small and its line calm.
const double GraphInterval = 1.0;

// An uncertainty with two significant digits, however small it is.
QString uncertaintyText(double u)
{
    const int decimals = u > 0 ? std::clamp(1 - int(std::floor(std::log10(u))), 3, 7) : 3;
    return QString::number(u, 'f', decimals);
}

QString colourRule(const QColor &colour)
{
    return QStringLiteral("QLabel{\n\tcolor : %1;\n}").arg(colour.name());
}

} // namespace

FocusWindow::FocusWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::FocusWindow)
    , m_source(nullptr)
    , m_viewMailbox(new FrameMailbox(this))
    , m_analysisMailbox(new FrameMailbox)
    , m_analyzer(nullptr)
{
    ui->setupUi(this);

    m_analyzer = new FocusAnalyzer(m_analysisMailbox);
    m_analyzer->moveToThread(&m_worker);
    m_worker.setObjectName(QStringLiteral("focus analysis"));
    connect(m_analyzer, &FocusAnalyzer::analysed, this, &FocusWindow::onAnalysed,
            Qt::QueuedConnection);
    m_worker.start();

    m_source = new FrameSource(this);
    m_source->addMailbox(m_viewMailbox);
    m_source->addMailbox(m_analysisMailbox);
    connect(m_viewMailbox, &FrameMailbox::frameWaiting, this, &FocusWindow::onPictureWaiting,
            Qt::QueuedConnection);
    connect(m_source, &FrameSource::streamEnded, this, &FocusWindow::onStreamEnded);

    connect(ui->connectBtn, &QPushButton::clicked, this, &FocusWindow::onConnectBtnClicked);
    connect(ui->ipEdit, &QLineEdit::returnPressed, this, &FocusWindow::onConnectBtnClicked);
    connect(ui->beforeBtn, &QPushButton::clicked, this, &FocusWindow::onBeforeBtnClicked);

    ui->beforeBtn->setEnabled(false);
    showFigureText(QStringLiteral("\u2014"), QColor(0x80, 0x80, 0x80));
    ui->lpLabel->setText(QString());
    ui->detailLabel->setText(QString());
    ui->beforeLabel->setText(tr("Set a reference before you calibrate, then compare."));
    ui->changeLabel->setText(QString());
    ui->verdictLabel->setText(QString());
    ui->pictureView->setNotice(tr("Enter the camera's address and connect"));
    setStatus(tr("Not connected"));
    if (!m_source->hasEngine()) {
        showMessage(QStringLiteral("Can not open your live stream."));
        // Without a video engine there is nothing to measure: end once the loop runs (a quit
        // before exec() would be lost), with a failure status.
        QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
    }
}

FocusWindow::~FocusWindow()
{
    // The player first, so nothing posts into the mailboxes any more.
    delete m_source;
    m_worker.quit();
    m_worker.wait();
    delete m_analyzer;
    delete m_analysisMailbox;
    delete ui;
}

void FocusWindow::showMessage(const QString &text)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromLatin1(MessageTitle));
    box.setText(text);
    box.exec();
}

void FocusWindow::setStatus(const QString &text)
{
    ui->statusLabel->setText(text);
}

void FocusWindow::onConnectBtnClicked()
{
    const QString url = FrameSource::streamUrl(ui->ipEdit->text());
    m_source->stop();
    ++m_connection;
    m_havePicture = false;
    m_current = focus::Figure();
    ui->pictureView->clear();
    ui->pictureView->setNotice(tr("Waiting for the picture\u2026"));
    ui->sharpnessGraph->addGap(m_source->now());
    showFigureText(QStringLiteral("\u2014"), QColor(0x80, 0x80, 0x80));
    ui->lpLabel->setText(QString());
    ui->detailLabel->setText(QString());
    showChange();
    QMetaObject::invokeMethod(m_analyzer, "reset", Qt::QueuedConnection);
    if (!m_source->play(url)) {
        ui->pictureView->setNotice(tr("No stream"));
        setStatus(tr("Not connected"));
        showMessage(QStringLiteral("Can not open your live stream."));
        return;
    }
    setStatus(tr("Connecting to %1").arg(url));
}

void FocusWindow::onStreamEnded()
{
    const bool hadPicture = m_havePicture;
    m_havePicture = false;
    m_current = focus::Figure();
    ui->pictureView->clear();
    ui->pictureView->setNotice(hadPicture ? tr("The stream has ended") : tr("No stream"));
    ui->sharpnessGraph->addGap(m_source->now());
    showFigureText(QStringLiteral("\u2014"), QColor(0x80, 0x80, 0x80));
    ui->lpLabel->setText(QString());
    ui->detailLabel->setText(QString());
    showChange();
    setStatus(tr("Not connected"));
    if (!hadPicture)
        showMessage(QStringLiteral("Can not open your live stream."));
}

void FocusWindow::onPictureWaiting()
{
    FrameMailbox::Frame frame;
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
    ui->pictureView->setPicture(frame.picture);
}

void FocusWindow::onAnalysed(const FocusReport &report)
{
    // A report on a picture of a stream that is gone, or before the reset reached the worker.
    if (!m_havePicture || !m_source->isPlaying())
        return;
    showFigure(report);
}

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
        ui->detailLabel->setText(tr("\u00b1 %1  \u00b7  MTF50P %2  \u00b7  %3 edges in %4 pictures")
                                     .arg(uncertaintyText(figure.mtf50Uncertainty))
                                     .arg(figure.mtf50p, 0, 'f', 3)
                                     .arg(figure.edges)
                                     .arg(figure.pictures));
    }
    if (report.time - m_lastGraphTime >= GraphInterval || report.time < m_lastGraphTime) {
        m_lastGraphTime = report.time;
        if (figure.valid)
            ui->sharpnessGraph->addPoint(report.time, figure.mtf50, figure.mtf50Uncertainty);
        else
            ui->sharpnessGraph->addGap(report.time);
    }
    ui->beforeBtn->setEnabled(figure.valid);
    showChange();
}

void FocusWindow::showFigureText(const QString &text, const QColor &colour)
{
    ui->figureLabel->setText(text);
    ui->figureLabel->setStyleSheet(
        QStringLiteral("QLabel{\n\tfont-size : 52px;\n\tfont-weight : bold;\n\tcolor : %1;\n}")
            .arg(colour.name()));
}

void FocusWindow::onBeforeBtnClicked()
{
    if (!m_current.valid)
        return;
    m_before = m_current;
    m_beforeTime = QDateTime::currentDateTime();
    ui->sharpnessGraph->setBefore(m_before.mtf50);
    showChange();
}

void FocusWindow::showChange()
{
    ui->beforeBtn->setEnabled(m_current.valid);
    if (!m_before.valid)
        return;
    ui->beforeLabel->setText(tr("Before: %1 \u00b1 %2 cycles per pixel, at %3")
                                 .arg(m_before.mtf50, 0, 'f', 3)
                                 .arg(uncertaintyText(m_before.mtf50Uncertainty))
                                 .arg(m_beforeTime.toString(QStringLiteral("HH:mm:ss"))));
    const FocusComparison comparison(m_before.mtf50, m_before.mtf50Uncertainty, m_current.mtf50,
                                     m_current.mtf50Uncertainty);
    if (!m_current.valid || !comparison.isValid()) {
        ui->changeLabel->setText(QString());
        ui->verdictLabel->setText(QString());
        return;
    }
    const FocusComparison::Verdict verdict = comparison.verdict();
    QColor colour(0xa0, 0xa0, 0xa0);
    if (verdict == FocusComparison::Verdict::Sharper)
        colour = SharpnessScale::colour(SharpnessScale::Grade::Sharp);
    else if (verdict == FocusComparison::Verdict::Softer)
        colour = SharpnessScale::colour(SharpnessScale::Grade::Soft);
    ui->changeLabel->setText(comparison.changeText());
    ui->verdictLabel->setText(FocusComparison::verdictText(verdict));
    ui->verdictLabel->setStyleSheet(colourRule(colour));
}
