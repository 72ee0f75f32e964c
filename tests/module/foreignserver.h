#ifndef FOREIGNSERVER_H
#define FOREIGNSERVER_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class ChildProcess;

// An RTSP server the project did not write, with the processes that feed it; everything it
// started ends with it, by process id.
class ForeignServer
{
public:
    ForeignServer();
    ~ForeignServer();

    // rtsp-server-perl on ADDRESS:554 with ffmpeg announcing a live encoding to it (encoding:
    // ffmpeg's input and encoding options).
    bool startPerl(const QString &address, const QStringList &encoding);
    // VLC's stream output and RTSP server on ADDRESS:8554, looping a file ffmpeg makes first,
    // as H.264 over RTP or in MPEG-TS over RTP. VLC will not run as root: it runs as nobody.
    bool startVlc(const QString &address, const QStringList &encoding, bool mpegTs);
    void stop();

    QString url() const { return m_url; }
    QString errorText() const { return m_error; }

private:
    bool run(const QString &program, const QStringList &args);
    QString output();

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
    QString m_url;
    QString m_error;
};

#endif // FOREIGNSERVER_H
