#ifndef FOCUSANALYZER_H
#define FOCUSANALYZER_H

#include "focusreport.h"
#include "sharpnesswindow.h"
#include "sheetfinder.h"
#include "sheetsighting.h"
#include "tonecurveestimator.h"

#include <QObject>
#include <array>
#include <memory>

class FrameMailbox;

// The measurement of the live picture, meant to run on a thread of its own: finds the sheet
// about once a second and measures its edges in every picture it can keep up with; pictures
// that arrive while it is busy are skipped, never queued. The edges are measured in linear light,
// through the camera's tone curve as estimated from the edges themselves: no figure is given
// until the curve is known (a few pictures). Where there is no figure, the report's advice says
// why and what the operator can do (zoom in, zoom out).
class FocusAnalyzer : public QObject
{
    Q_OBJECT

public:
    explicit FocusAnalyzer(FrameMailbox *mailbox, QObject *parent = nullptr);
    ~FocusAnalyzer() override;

    // Keeps a second figure over this many seconds beside the one-second figure (0: none).
    void setSummarySeconds(double seconds);

public slots:
    // Forgets the sheet and every reading (a new stream).
    void reset();

signals:
    void analysed(const FocusReport &report);

private slots:
    void onFrameWaiting();

private:
    void analyse(const QImage &picture, double time);
    bool findDue(double time) const;
    void learnToneCurve(const focus::GreyView &view, double time);
    QString adviceFor(const std::vector<focus::EdgeReading> &readings, QSize picture) const;

    FrameMailbox *m_mailbox;
    SheetFinder m_finder;
    SheetSighting m_sighting;
    bool m_searched = false;
    double m_lastFind = 0;
    bool m_lastReadingsPoor = false;
    focus::ToneCurveEstimator m_tone;
    double m_lastTone = 0;
    int m_toneTries = 0;
    bool m_curveSettled = false; // the readings may be taken: the curve known, or not to be had
    std::array<float, 256> m_toLinear{};
    focus::ToneCurve m_curve;
    focus::SharpnessWindow m_window;
    std::unique_ptr<focus::SharpnessWindow> m_summary;
    double m_summarySeconds = 0;
    quint64 m_analysed = 0;
    quint64 m_lastNumber = 0;
    quint64 m_skipped = 0;
};

#endif // FOCUSANALYZER_H
