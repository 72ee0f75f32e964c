#ifndef FOCUSTESTCAMERA_H
#define FOCUSTESTCAMERA_H

#include "camerasim.h"

// camera-sim showing the calibration sheet out of focus, with the truth it logs: the blur's
// sigma in pixels and its analytic MTF50 in cycles per pixel, before and after Calibrate.
class FocusTestCamera
{
public:
    FocusTestCamera(const QString &address, double focusError, const QStringList &extraArgs = {});

    bool start() { return m_sim.start(); }
    CameraSim &sim() { return m_sim; }
    QString errorText() const { return m_sim.errorText(); }

    // The latest "focus sigma=S mtf50=M" line's MTF50, waiting for the first one; 0 if none.
    // sigma, if given, gets that line's sigma in pixels.
    double truthMtf50(int timeoutMs = 5000, double *sigma = nullptr);
    // Sends the focus calibration frame on the control port and waits until the camera has
    // completed it; false on failure, with the reason in calibrationError().
    bool calibrate(int timeoutMs = 20000);
    // Zooms towards tele for the given time and stops, as an operator frames the sheet; false
    // on failure, with the reason in calibrationError().
    bool zoomIn(int ms);
    // Powers the camera off, which leaves its picture black: no sheet in view.
    bool powerOff(int timeoutMs = 10000);
    QString calibrationError() const { return m_error; }

private:
    // Sends one frame on the control port and waits for the camera's log line after it.
    bool command(const QByteArray &frame, const QString &done, int timeoutMs);

    CameraSim m_sim;
    QString m_error;
};

#endif // FOCUSTESTCAMERA_H
