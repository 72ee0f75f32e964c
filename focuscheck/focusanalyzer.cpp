#include "focusanalyzer.h"

#include "framemailbox.h"
#include "slantededge.h"

#include <cmath>

namespace {

// A sighting is renewed this often, and sooner when most of its edges no longer read (the
// camera zoomed or moved), but not on every picture: finding costs far more than measuring.
const double FindInterval = 1.0;
const double RetryInterval = 0.25;
// The tone curve is learnt from every picture until it is known, then twice a second: it does
// not change, and each estimate costs some milliseconds.
const double ToneInterval = 0.5;
// Pictures of the sheet whose edges tell no curve (a sheet too small for it) before the edges
// are measured as they come.
const int ToneTries = 10;
// A curve that moved this far leaves the readings taken through the old one stale.
const double CurveChange = 0.1;

focus::Region regionOf(const QRect &r)
{
    focus::Region region;
    region.x = r.x();
    region.y = r.y();
    region.width = r.width();
    region.height = r.height();
    return region;
}

} // namespace

FocusAnalyzer::FocusAnalyzer(FrameMailbox *mailbox, QObject *parent)
    : QObject(parent)
    , m_mailbox(mailbox)
    , m_window(1.0)
{
    qRegisterMetaType<FocusReport>();
    connect(mailbox, &FrameMailbox::frameWaiting, this, &FocusAnalyzer::onFrameWaiting,
            Qt::QueuedConnection);
}

FocusAnalyzer::~FocusAnalyzer() = default;

void FocusAnalyzer::setSummarySeconds(double seconds)
{
    m_summarySeconds = seconds;
    m_summary.reset(seconds > 0 ? new focus::SharpnessWindow(seconds) : nullptr);
}

void FocusAnalyzer::reset()
{
    m_sighting = SheetSighting();
    // Another stream, perhaps another camera: its tone curve is learnt again.
    m_tone.clear();
    m_lastTone = 0;
    m_toneTries = 0;
    m_curveSettled = false;
    m_curve = focus::ToneCurve();
    m_searched = false;
    m_lastReadingsPoor = false;
    m_window.clear();
    if (m_summary)
        m_summary->clear();
    m_analysed = 0;
    m_skipped = 0;
    m_lastNumber = 0;
    // A picture of the old stream still waiting is not this stream's.
    FrameMailbox::Frame stale;
    m_mailbox->take(&stale);
}

void FocusAnalyzer::onFrameWaiting()
{
    FrameMailbox::Frame frame;
    if (!m_mailbox->take(&frame) || frame.picture.isNull())
        return;
    if (m_lastNumber != 0 && frame.number > m_lastNumber + 1)
        m_skipped += frame.number - m_lastNumber - 1;
    m_lastNumber = frame.number;
    analyse(frame.picture, frame.time);
}

bool FocusAnalyzer::findDue(double time) const
{
    if (!m_searched)
        return true;
    const double since = time - m_lastFind;
    return since >= FindInterval ||
           ((m_lastReadingsPoor || !m_sighting.found) && since >= RetryInterval);
}

void FocusAnalyzer::learnToneCurve(const focus::GreyView &view, double time)
{
    if (m_curveSettled && time - m_lastTone < ToneInterval && time >= m_lastTone)
        return;
    m_lastTone = time;
    std::vector<focus::EdgeProfile> profiles;
    for (const QRect &r : m_sighting.edgeRegions) {
        focus::EdgeProfile profile;
        focus::SlantedEdge::Options options;
        options.profile = &profile;
        focus::SlantedEdge::measure(view, regionOf(r), options);
        if (profile.valid)
            profiles.push_back(profile);
    }
    ++m_toneTries;
    if (!profiles.empty())
        m_tone.add(profiles);
    if (!m_tone.ready()) {
        // Edges too small to tell a curve: measured as they are, the curve left unknown.
        if (!m_curveSettled && m_toneTries >= ToneTries) {
            m_curveSettled = true;
            m_curve = focus::ToneCurve();
            m_toLinear = m_curve.table();
        }
        return;
    }
    const focus::ToneCurve curve = m_tone.curve();
    if (m_curveSettled && curve.shape() == m_curve.shape() &&
        curve.videoRange() == m_curve.videoRange() &&
        std::abs(curve.gamma() - m_curve.gamma()) <= CurveChange)
        return;
    m_curve = curve;
    m_toLinear = curve.table();
    // Readings through another curve are not this figure's.
    if (m_curveSettled) {
        m_window.clear();
        if (m_summary)
            m_summary->clear();
    }
    m_curveSettled = true;
}

QString FocusAnalyzer::adviceFor(const std::vector<focus::EdgeReading> &readings,
                                 QSize picture) const
{
    if (!m_sighting.found)
        return m_sighting.partlyInView ? tr("Only part of the sheet is in view: zoom out")
                                       : tr("No calibration sheet in view");
    if (m_sighting.edgeRegions.isEmpty()) {
        if (m_sighting.regionsCut > 0)
            return tr("The sheet's squares are cut off at the picture's edge: zoom out");
        if (m_sighting.regionsTooSmall > 0)
            return tr("The sheet is too small in the picture to measure: zoom in");
        return tr("None of the sheet's edges is in view: zoom out");
    }
    int blurred = 0, failed = 0;
    for (const focus::EdgeReading &r : readings) {
        if (r.valid)
            continue;
        ++failed;
        const QString why = QString::fromLatin1(r.failure ? r.failure : "");
        blurred +=
            why.contains(QLatin1String("blur too wide")) || why.contains(QLatin1String("contrast"));
    }
    if (failed > 0 && 2 * blurred >= failed) {
        // Zooming in spreads the sheet over more pixels than the blur does; where the sheet's
        // squares already reach the picture's sides there is no closer to go.
        QRectF band;
        for (const QPolygonF &outline : m_sighting.edgeOutlines)
            band |= outline.boundingRect();
        if (band.width() < 0.7 * picture.width() && band.height() < 0.7 * picture.height())
            return tr("Too blurred to measure: zoom in until the sheet fills the picture");
        return tr("Too blurred to measure: the camera is far out of focus");
    }
    if (!m_curveSettled)
        return tr("Reading the camera's tone curve from the sheet");
    return tr("None of the sheet's edges could be measured");
}

void FocusAnalyzer::analyse(const QImage &picture, double time)
{
    if (findDue(time)) {
        m_sighting = m_finder.find(picture);
        m_searched = true;
        m_lastFind = time;
    }
    ++m_analysed;

    FocusReport report;
    report.time = time;
    report.pictureSize = picture.size();
    report.sheetFound = m_sighting.found;
    report.picturesSkipped = m_skipped;
    report.otherSheetInView = m_sighting.found && m_sighting.otherSheetInView;
    report.paper = m_sighting.paper;

    std::vector<focus::EdgeReading> readings;
    if (m_sighting.found) {
        focus::GreyView view;
        view.data = picture.constBits();
        view.width = picture.width();
        view.height = picture.height();
        view.stride = picture.bytesPerLine();
        learnToneCurve(view, time);
        std::vector<double> scales;
        const int count = std::min(m_sighting.edgeRegions.size(), m_sighting.pixelsPerMm.size());
        readings.reserve(size_t(count));
        focus::SlantedEdge::Options options;
        options.toLinear = m_curve.isLinear() ? nullptr : m_toLinear.data();
        int valid = 0;
        for (int i = 0; i < count; ++i) {
            readings.push_back(
                focus::SlantedEdge::measure(view, regionOf(m_sighting.edgeRegions.at(i)), options));
            scales.push_back(m_sighting.pixelsPerMm.at(i));
            report.edgeMtf50.append(readings.back().valid ? readings.back().mtf50 : 0.0);
            valid += readings.back().valid ? 1 : 0;
        }
        m_lastReadingsPoor = count == 0 || valid * 2 < count;
        report.edgeOutlines = m_sighting.edgeOutlines.mid(0, count);
        // Until the tone curve is known the readings are not linear light: the picture counts,
        // its edges do not.
        const std::vector<focus::EdgeReading> none;
        const std::vector<focus::EdgeReading> &taken = m_curveSettled ? readings : none;
        m_window.add(time, taken, scales);
        if (m_summary)
            m_summary->add(time, taken, scales);
    } else {
        // No figure is better than one of a sheet that is no longer there.
        m_window.clear();
    }
    if (m_curveSettled && m_tone.ready())
        report.toneCurve = QString::fromStdString(m_curve.name());
    report.figure = m_window.figure();
    if (m_summary)
        report.summary = m_summary->figure();
    if (!report.figure.valid)
        report.advice = adviceFor(readings, picture.size());
    report.picturesAnalysed = m_analysed;
    emit analysed(report);
}
