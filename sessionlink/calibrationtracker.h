#ifndef CALIBRATIONTRACKER_H
#define CALIBRATIONTRACKER_H

#include <QByteArray>
#include <QObject>
#include <QString>

class PTZSocket;

// A calibration's life as the camera link sees it: started at the camera's acknowledgement,
// and ended as completed, refused (with the camera's reply; also without an acknowledgement
// first) or with the link lost while it ran.
class CalibrationTracker : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Completed, Refused, LinkLost };
    Q_ENUM(Outcome)

    explicit CalibrationTracker(PTZSocket *link, QObject *parent = nullptr);

    // The camera the link is up to, as typed; empty while it is down.
    QString camera() const { return m_camera; }
    bool isCalibrating() const { return m_calibrating; }

    // "completed", "refused", "link lost": the record's words.
    static QString outcomeName(Outcome outcome);

signals:
    void cameraConnected(const QString &camera);
    void cameraDisconnected(const QString &camera);
    void started();
    void ended(CalibrationTracker::Outcome outcome, const QByteArray &reply);

private slots:
    void onConnected();
    void onDisconnected();
    void onStarted();
    void onEnded();
    void onRefused(const QByteArray &reply);
    void settleEnd();

private:
    void end(Outcome outcome, const QByteArray &reply = QByteArray());

    PTZSocket *m_link;
    QString m_camera;
    bool m_calibrating = false;
    // The link reports an end before the refusal or the disconnection that caused it, in the
    // same call: the end is told once that call is over.
    bool m_endPending = false;
};

#endif // CALIBRATIONTRACKER_H
