/*
 * Turns the link's signals into a calibration's start and end, the end with its outcome. The
 * link's own end signal does not say why, so it only raises a pending flag; a refusal or
 * disconnection that arrives before the event loop runs again claims that end, and otherwise
 * settleEnd() tells it as completed.
 */
#include "calibrationtracker.h"

#include "ptzsocket.h"

#include <QTimer>

CalibrationTracker::CalibrationTracker(PTZSocket *link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    qRegisterMetaType<CalibrationTracker::Outcome>();
    connect(link, &PTZSocket::PTZSocketConnected, this, &CalibrationTracker::onConnected);
    connect(link, &PTZSocket::PTZSockedDisconnected, this, &CalibrationTracker::onDisconnected);
    connect(link, &PTZSocket::calibrationStarted, this, &CalibrationTracker::onStarted);
    connect(link, &PTZSocket::calibrationEnded, this, &CalibrationTracker::onEnded);
    connect(link, &PTZSocket::calibrationRefused, this, &CalibrationTracker::onRefused);
}

QString CalibrationTracker::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Completed:
        return QStringLiteral("completed");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::LinkLost:
        break;
    }
    return QStringLiteral("link lost");
}

void CalibrationTracker::onConnected()
{
    m_camera = m_link->cameraIp();
    emit cameraConnected(m_camera);
}

void CalibrationTracker::onDisconnected()
{
    // Told before the camera is cleared, so slots of ended() can still read its address from
    // camera().
    if (m_endPending)
        end(Outcome::LinkLost);
    const QString camera = m_camera;
    m_camera.clear();
    emit cameraDisconnected(camera);
}

void CalibrationTracker::onStarted()
{
    m_calibrating = true;
    m_endPending = false;
    emit started();
}

void CalibrationTracker::onEnded()
{
    m_endPending = true;
    QTimer::singleShot(0, this, &CalibrationTracker::settleEnd);
}

void CalibrationTracker::onRefused(const QByteArray &reply)
{
    end(Outcome::Refused, reply);
}

void CalibrationTracker::settleEnd()
{
    // The flag is already down when a refusal or disconnection has told the end, so it is not told
    // twice.
    if (m_endPending)
        end(Outcome::Completed);
}

void CalibrationTracker::end(Outcome outcome, const QByteArray &reply)
{
    // Both flags drop before the signal, so a slot that asks isCalibrating() gets false.
    m_endPending = false;
    m_calibrating = false;
    emit ended(outcome, reply);
}
