#ifndef DELAYEDCAMERA_H
#define DELAYEDCAMERA_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class ChildProcess;

// camera-sim in a network namespace of its own behind a link that delays each direction
// (vde_switch and wirefilter, made by the delayedlink script). Everything it started ends with
// it, by process id.
class DelayedCamera
{
public:
    // linkScript: the delayedlink script; cameraSim: the camera-sim executable.
    DelayedCamera(const QString &linkScript, const QString &cameraSim);
    ~DelayedCamera();

    // Each link of a test has its own TAG, devices and addresses. dropUdp: nftables drops UDP
    // on the camera's side, so only TCP gets through; simOptions go to camera-sim. False with
    // the reason in errorText().
    bool start(int tag, int delayMs, int jitterMs, bool dropUdp = false,
               const QStringList &simOptions = {});
    // Changes the link's delay while it runs, through wirefilter's management socket.
    bool setDelay(int delayMs, int jitterMs);
    void stop();

    QString errorText() const { return m_error; }
    QString url() const;

private:
    QString cameraAddress() const;

    QString m_linkScript;
    QString m_cameraSim;
    int m_tag = 0;
    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_sim;
    QString m_error;
};

#endif // DELAYEDCAMERA_H
