/*
 * Simulates a camera's zoom, pan, tilt, calibration, focus blur and power against a running clock.
 * A moving axis is stored as a start point, a start time, a rate and a target, and its position is
 * worked out whenever it is asked for, so nothing ticks in between. Commands start or freeze axes
 * and arm single-shot timers, whose handlers settle the axes at the end of the run. Pan and tilt
 * share one timer, and m_homing tells its handler whether a homing or a plain drive has ended.
 * Changes are written to the log before their signals go out.
 */
#include "cameramodel.h"

#include "eventlog.h"

#include <algorithm>
#include <cmath>

namespace {

// Zoom end to end: 16 s at speed 0, halving every 7/3 steps to 2 s at speed 7.
double zoomRate(int speed)
{
    const double seconds = 16.0 / std::pow(2.0, 3.0 * speed / 7.0);
    return (CameraModel::ZoomTele - CameraModel::ZoomWide) / (seconds * 1000.0);
}

// Pan speed 1..0x18 and tilt speed 1..0x14, in position units per millisecond.
double panTiltRate(int speed)
{
    return speed * 0.06;
}

constexpr double HomeRate = 2.0; // units per ms: any position is home within 1.3 s

// The mask shows negative positions as 16-bit two's complement: -100 becomes 0xFF9C.
QString hex4(int value)
{
    return QStringLiteral("0x") +
           QString::number(value & 0xFFFF, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

} // namespace

// The position is capped at the target, so it holds there even if the timer fires late: from 100
// at rate -2 towards 0, 60 ms give 0 and not -20. The rate's sign must point from origin to
// target, or the cap jumps to the target at once.
double CameraModel::Axis::at(qint64 ms) const
{
    if (rate == 0)
        return origin;
    double p = origin + rate * double(ms - startMs);
    if (rate > 0)
        p = std::min(p, target);
    else
        p = std::max(p, target);
    return std::clamp(p, min, max);
}

// Gives -1 for an axis at rest. Rounded up so that the timer does not fire before the target is
// reached: 100 units at 1.44 per ms take 70 ms.
qint64 CameraModel::Axis::runMs() const
{
    if (rate == 0)
        return -1;
    return qint64(std::ceil(std::abs(target - origin) / std::abs(rate)));
}

CameraModel::CameraModel(EventLog *log, int calibrationMs, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_calibrationMs(calibrationMs)
{
    m_clock.start();
    m_zoom.min = ZoomWide;
    m_zoom.max = ZoomTele;
    m_pan.min = -PanLimit;
    m_pan.max = PanLimit;
    m_tilt.min = -TiltLimit;
    m_tilt.max = TiltLimit;
    for (QTimer *t : {&m_zoomEnd, &m_panTiltEnd, &m_calibration}) {
        t->setSingleShot(true);
        // Qt's default coarse timers may be 5 percent off, which is 0.8 s on a 16 s zoom.
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_zoomEnd, &QTimer::timeout, this, &CameraModel::zoomEnded);
    connect(&m_panTiltEnd, &QTimer::timeout, this, &CameraModel::panTiltEnded);
    connect(&m_calibration, &QTimer::timeout, this, [this] {
        m_log->line(QStringLiteral("state calibration done"));
        // The blur drops to its residual before the signals, so their receivers see the new value.
        // A further calibration at the same blur logs nothing.
        if (m_focusModel && m_focusSigma != m_focusResidual) {
            m_focusSigma = m_focusResidual;
            logFocus();
        }
        Q_EMIT calibrationFinished();
        Q_EMIT stateChanged();
    });
}

// An errorSigma of zero or less turns the model off and clears both blurs.
void CameraModel::setFocusModel(double errorSigma, double residualSigma)
{
    m_focusModel = errorSigma > 0;
    m_focusSigma = m_focusModel ? errorSigma : 0;
    m_focusResidual = m_focusModel ? residualSigma : 0;
    if (m_focusModel)
        logFocus();
}

// Sigma must be above zero, which logFocus() checks before calling. Sigma 1 gives 0.1874, and
// sigma 2 half of that.
double CameraModel::gaussianMtf50(double sigma)
{
    // The Gaussian's MTF exp(-2 pi^2 sigma^2 f^2) falls to one half here.
    return std::sqrt(std::log(2.0) / 2) / (M_PI * sigma);
}

void CameraModel::logFocus()
{
    m_log->line(QStringLiteral("focus sigma=%1 mtf50=%2")
                    .arg(m_focusSigma, 0, 'f', 3)
                    .arg(m_focusSigma > 0 ? QString::number(gaussianMtf50(m_focusSigma), 'f', 4)
                                          : QStringLiteral("inf")));
}

int CameraModel::zoomPosition() const
{
    return int(std::lround(m_zoom.at(now())));
}

int CameraModel::pan() const
{
    return int(std::lround(m_pan.at(now())));
}

int CameraModel::tilt() const
{
    return int(std::lround(m_tilt.at(now())));
}

double CameraModel::calibrationProgress() const
{
    // Also keeps a calibration time of zero out of the division below.
    if (!calibrating() || m_calibrationMs <= 0)
        return 0;
    return std::clamp(double(now() - m_calibrationStart) / m_calibrationMs, 0.0, 1.0);
}

qint64 CameraModel::msSinceHome() const
{
    // Counts from the moment home() was called, not from the arrival.
    return m_homeAt < 0 ? -1 : now() - m_homeAt;
}

void CameraModel::startAxis(Axis &axis, double rate, double target)
{
    // Taken first, while the old start time and rate still hold, so a new command during a run
    // goes on from the present position without a jump.
    axis.origin = axis.at(now());
    axis.startMs = now();
    axis.target = std::clamp(target, axis.min, axis.max);
    // A rate of 0 tells the callers that the axis already stands at its target.
    axis.rate = axis.origin == axis.target ? 0 : rate;
}

void CameraModel::freezeAxis(Axis &axis)
{
    // Rounded so that an axis at rest stands on the whole number that is reported for it.
    axis.origin = std::round(axis.at(now()));
    axis.startMs = now();
    axis.rate = 0;
}

// Fires when the slower axis is done: runs of 70 and 200 ms give 200, and the -1 of a resting axis
// loses to the other. Only a's start time is used, so both axes must have been started or frozen
// together just before.
void CameraModel::armTimer(QTimer &timer, const Axis &a, const Axis *b)
{
    qint64 run = a.runMs();
    if (b)
        run = std::max(run, b->runMs());
    if (run < 0) {
        timer.stop();
        return;
    }
    const qint64 left = std::max<qint64>(0, a.startMs + run - now());
    timer.start(int(left));
}

void CameraModel::zoom(int direction, int speed)
{
    // Direction 0 is a stop and ignores the speed. The log line is written only if the zoom was
    // moving, but stateChanged goes out either way.
    if (direction == 0) {
        const bool moving = m_zoom.rate != 0;
        freezeAxis(m_zoom);
        m_zoomEnd.stop();
        if (moving)
            m_log->line(QStringLiteral("state zoom stopped at %1").arg(hex4(zoomPosition())));
        Q_EMIT stateChanged();
        return;
    }
    const double rate = zoomRate(speed) * direction;
    startAxis(m_zoom, rate, direction > 0 ? ZoomTele : ZoomWide);
    const QString way = direction > 0 ? QStringLiteral("tele") : QStringLiteral("wide");
    if (m_zoom.rate == 0) {
        m_log->line(
            QStringLiteral("state zoom halted at %1 end %2").arg(way, hex4(zoomPosition())));
    } else {
        m_log->line(QStringLiteral("state zoom moving %1 speed %2 from %3")
                        .arg(way)
                        .arg(speed)
                        .arg(hex4(zoomPosition())));
        armTimer(m_zoomEnd, m_zoom);
    }
    Q_EMIT stateChanged();
}

void CameraModel::zoomEnded()
{
    // Read before freezeAxis(), which sets the rate to 0 and so loses the direction.
    const bool tele = m_zoom.rate > 0;
    freezeAxis(m_zoom);
    m_log->line(
        QStringLiteral("state zoom halted at %1 end %2")
            .arg(tele ? QStringLiteral("tele") : QStringLiteral("wide"), hex4(zoomPosition())));
    Q_EMIT stateChanged();
}

void CameraModel::panTiltDrive(int panDirection, int tiltDirection, int panSpeed, int tiltSpeed)
{
    // A drive replaces a homing under way. The flag is cleared here so that panTiltEnded() takes
    // the new run for a plain drive.
    const bool wasHoming = m_homing;
    m_homing = false;
    if (panDirection == 0)
        freezeAxis(m_pan);
    else
        startAxis(m_pan, panTiltRate(panSpeed) * panDirection,
                  panDirection > 0 ? PanLimit : -PanLimit);
    if (tiltDirection == 0)
        freezeAxis(m_tilt);
    else
        startAxis(m_tilt, panTiltRate(tiltSpeed) * tiltDirection,
                  tiltDirection > 0 ? TiltLimit : -TiltLimit);
    // Also true when an axis is driven towards a limit at which it already stands.
    if (m_pan.rate == 0 && m_tilt.rate == 0) {
        m_panTiltEnd.stop();
        m_log->line(QStringLiteral("state pan-tilt stopped at pan %1 tilt %2")
                        .arg(hex4(pan()), hex4(tilt())));
    } else {
        m_log->line(QStringLiteral("state pan-tilt moving from pan %1 tilt %2")
                        .arg(hex4(pan()), hex4(tilt())));
        armTimer(m_panTiltEnd, m_pan, &m_tilt);
    }
    if (wasHoming)
        Q_EMIT homeReached(); // superseded: its completion is due now
    Q_EMIT stateChanged();
}

void CameraModel::stopPanTilt()
{
    // The speeds have no effect at direction 0. Going through panTiltDrive() means an interrupted
    // homing still emits homeReached.
    panTiltDrive(0, 0, 1, 1);
}

void CameraModel::home()
{
    m_homeAt = now();
    const int p = pan(), t = tilt();
    // The sign leads back to 0 from either side: from 300 at -2 units per ms the axis is home
    // after 150 ms.
    startAxis(m_pan, p > 0 ? -HomeRate : HomeRate, 0);
    startAxis(m_tilt, t > 0 ? -HomeRate : HomeRate, 0);
    // Already home: the completion is signalled at once, without the timer.
    if (m_pan.rate == 0 && m_tilt.rate == 0) {
        m_homing = false;
        m_panTiltEnd.stop();
        m_log->line(QStringLiteral("state pan-tilt home"));
        Q_EMIT homeReached();
    } else {
        m_homing = true;
        m_log->line(
            QStringLiteral("state pan-tilt homing from pan %1 tilt %2").arg(hex4(p), hex4(t)));
        armTimer(m_panTiltEnd, m_pan, &m_tilt);
    }
    Q_EMIT stateChanged();
}

// Runs when the slower axis arrives; the faster one has been held at its target by Axis::at()
// until then.
void CameraModel::panTiltEnded()
{
    freezeAxis(m_pan);
    freezeAxis(m_tilt);
    if (m_homing) {
        // Cleared before the signal, so a receiver that starts a new drive does not cause a second
        // homeReached.
        m_homing = false;
        m_log->line(QStringLiteral("state pan-tilt home"));
        Q_EMIT homeReached();
    } else {
        m_log->line(QStringLiteral("state pan-tilt stopped at pan %1 tilt %2 (limit)")
                        .arg(hex4(pan()), hex4(tilt())));
    }
    Q_EMIT stateChanged();
}

bool CameraModel::startCalibration()
{
    // A second request is refused and leaves the running calibration's start time alone.
    if (calibrating())
        return false;
    m_calibrationStart = now();
    m_calibration.start(m_calibrationMs);
    m_log->line(QStringLiteral("state calibration running %1 ms").arg(m_calibrationMs));
    Q_EMIT stateChanged();
    return true;
}

void CameraModel::cancelCalibration()
{
    if (!calibrating())
        return;
    // With the timer stopped its handler never runs, so the focus blur stays as it was.
    m_calibration.stop();
    m_log->line(QStringLiteral("state calibration cancelled"));
    Q_EMIT calibrationCancelled();
    Q_EMIT stateChanged();
}

void CameraModel::setPower(bool on)
{
    if (on == m_powered)
        return;
    if (!on) {
        // Motion and calibration end before m_powered changes, so receivers of their signals still
        // find the power on. zoom() stays silent in the log when nothing moves; stopPanTilt()
        // would write a line, hence the test below.
        zoom(0, 0);
        if (m_pan.rate != 0 || m_tilt.rate != 0)
            stopPanTilt();
        cancelCalibration();
    }
    m_powered = on;
    m_log->line(on ? QStringLiteral("state power on") : QStringLiteral("state power off"));
    Q_EMIT stateChanged();
}
