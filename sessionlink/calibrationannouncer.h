#ifndef CALIBRATIONANNOUNCER_H
#define CALIBRATIONANNOUNCER_H

#include "linkmessage.h"

#include <QObject>
#include <QTimer>

class CalibrationTracker;
class PTZSocket;
class QLocalSocket;

// The tool's end of the session's channel: tells a Quillmera Focus Check of this user's
// desktop session which camera the link is up to, how its calibration goes, and where the
// tool's windows are. While none listens it looks again now and then; nothing it does shows
// in the tool, and what it cannot tell is dropped.
class CalibrationAnnouncer : public QObject
{
    Q_OBJECT

public:
    // How often a channel nobody listens on is tried again.
    static constexpr int RetryMs = 500;

    explicit CalibrationAnnouncer(PTZSocket *link, QObject *parent = nullptr);
    ~CalibrationAnnouncer() override;

    bool isHeard() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void tryChannel();
    void onChannelUp();
    void onChannelError();
    void onChannelDown();
    void sendWindows();

private:
    void tell(LinkMessage::Kind kind, const QByteArray &reply = QByteArray());
    void send(const LinkMessage &message);
    QVector<LinkMessage::Window> windows();

    CalibrationTracker *m_tracker;
    QLocalSocket *m_channel;
    QString m_name;
    QTimer m_retry;
    QTimer m_windowsLater;
};

#endif // CALIBRATIONANNOUNCER_H
