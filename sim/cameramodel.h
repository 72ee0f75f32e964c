#ifndef CAMERAMODEL_H
#define CAMERAMODEL_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class EventLog;

// The camera's mechanics: power, pan-tilt, zoom and the focus calibration. Positions move in
// real time while a drive runs and are computed when asked, so an inquiry or a picture always
// sees the position of that instant.
class CameraModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int ZoomWide = 0x0000;
    static constexpr int ZoomTele = 0x4000;
    static constexpr int PanLimit = 0x0990;  // either side of home
    static constexpr int TiltLimit = 0x0480; // up or down from home

    CameraModel(EventLog *log, int calibrationMs, QObject *parent = nullptr);

    // What the picture and the inquiries see.
    bool powered() const { return m_powered; }
    int zoomPosition() const;
    int zoomDirection() const { return m_zoom.rate > 0 ? 1 : m_zoom.rate < 0 ? -1 : 0; }
    int pan() const;
    int tilt() const;
    bool atHome() const { return pan() == 0 && tilt() == 0; }
    bool calibrating() const { return m_calibration.isActive(); }
    // 0..1 while the calibration runs.
    double calibrationProgress() const;
    // Milliseconds since the last home command, or -1 if none came yet.
    qint64 msSinceHome() const;
    qint64 now() const { return m_clock.elapsed(); }
    // The lens's blur: a Gaussian of this sigma in picture pixels (0: sharp).
    double focusSigma() const { return m_focusSigma; }

    // Out of focus by errorSigma until a focus calibration completes, then by residualSigma.
    // Each change is logged as "focus sigma=S mtf50=F" (F the analytic MTF50 in cycles per
    // pixel); errorSigma 0 leaves the focus sharp and unlogged.
    void setFocusModel(double errorSigma, double residualSigma);
    // MTF50 of a Gaussian blur of sigma pixels, cycles per pixel.
    static double gaussianMtf50(double sigma);

    // Commands. Each one acts at once; the ones that take time signal when they end.
    // Speed 0..7; direction +1 tele, -1 wide, 0 stop.
    void zoom(int direction, int speed);
    // Directions -1/0/+1 (pan: left/stop/right, tilt: down/stop/up); speeds 1..0x18 / 1..0x14.
    void panTiltDrive(int panDirection, int tiltDirection, int panSpeed, int tiltSpeed);
    void stopPanTilt();
    // Drives pan and tilt home; homeReached() follows (at once when already there).
    void home();
    // False when one is running already.
    bool startCalibration();
    void cancelCalibration();
    void setPower(bool on);

Q_SIGNALS:
    void homeReached();
    void calibrationFinished();
    void calibrationCancelled();
    void stateChanged();

private:
    // One axis that moves linearly between two limits.
    struct Axis
    {
        double origin = 0; // position at start
        qint64 startMs = 0;
        double rate = 0; // units per millisecond, signed
        double target = 0;
        double min = 0, max = 0;
        double at(qint64 ms) const;
        // Milliseconds from start to reaching target or a limit; -1 when not moving.
        qint64 runMs() const;
    };
    void startAxis(Axis &axis, double rate, double target);
    void freezeAxis(Axis &axis);
    void zoomEnded();
    void logFocus();
    void panTiltEnded();
    void armTimer(QTimer &timer, const Axis &a, const Axis *b = nullptr);

    EventLog *m_log;
    int m_calibrationMs;
    QElapsedTimer m_clock;
    bool m_powered = true;
    Axis m_zoom, m_pan, m_tilt;
    bool m_homing = false;
    qint64 m_homeAt = -1;
    QTimer m_zoomEnd, m_panTiltEnd, m_calibration;
    qint64 m_calibrationStart = 0;
    double m_focusSigma = 0, m_focusResidual = 0;
    bool m_focusModel = false;
};

#endif // CAMERAMODEL_H
