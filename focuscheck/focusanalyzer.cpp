#include "focusanalyzer.h"

#include "framemailbox.h"
#include "slantededge.h"

namespace {

// A sighting is renewed this often, and sooner when most of its edges no longer read (the
// camera zoomed or moved), but not on every picture: finding costs far more than measuring.
const double FindInterval = 1.0;
const double RetryInterval = 0.25;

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

    if (m_sighting.found) {
        focus::GreyView view;
        view.data = picture.constBits();
        view.width = picture.width();
        view.height = picture.height();
        view.stride = picture.bytesPerLine();
        std::vector<focus::EdgeReading> readings;
        std::vector<double> scales;
        const int count = std::min(m_sighting.edgeRegions.size(), m_sighting.pixelsPerMm.size());
        readings.reserve(size_t(count));
        int valid = 0;
        for (int i = 0; i < count; ++i) {
            const QRect r = m_sighting.edgeRegions.at(i);
            focus::Region region;
            region.x = r.x();
            region.y = r.y();
            region.width = r.width();
            region.height = r.height();
            readings.push_back(focus::SlantedEdge::measure(view, region));
            scales.push_back(m_sighting.pixelsPerMm.at(i));
            report.edgeMtf50.append(readings.back().valid ? readings.back().mtf50 : 0.0);
            valid += readings.back().valid ? 1 : 0;
        }
        m_lastReadingsPoor = count == 0 || valid * 2 < count;
        report.edgeOutlines = m_sighting.edgeOutlines.mid(0, count);
        m_window.add(time, readings, scales);
        if (m_summary)
            m_summary->add(time, readings, scales);
    } else {
        // No figure is better than one of a sheet that is no longer there.
        m_window.clear();
    }
    report.figure = m_window.figure();
    if (m_summary)
        report.summary = m_summary->figure();
    report.picturesAnalysed = m_analysed;
    emit analysed(report);
}
