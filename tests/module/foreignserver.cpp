#include "foreignserver.h"

#include "childprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>
#include <unistd.h>

namespace {

// True once the server describes /1 (a relayed stream exists only after its source announced
// it).
bool waitForDescribe(const QString &address, quint16 port, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(address, port);
        if (socket.waitForConnected(500)) {
            socket.write(QStringLiteral("DESCRIBE rtsp://%1:%2/1 RTSP/1.0\r\nCSeq: 1\r\n"
                                        "Accept: application/sdp\r\n\r\n")
                             .arg(address)
                             .arg(port)
                             .toLatin1());
            QByteArray reply;
            while (socket.waitForReadyRead(1000) && !reply.contains("\r\n\r\n"))
                reply += socket.readAll();
            if (reply.startsWith("RTSP/1.0 200"))
                return true;
        }
        QTest::qWait(200);
    }
    return false;
}

} // namespace

ForeignServer::ForeignServer() = default;

ForeignServer::~ForeignServer()
{
    stop();
}

void ForeignServer::stop()
{
    // runuser's server is a process of runuser's group.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
        (*it)->end();
    m_processes.clear();
}

bool ForeignServer::startPerl(const QString &address, const QStringList &encoding)
{
    const QString script =
        QStringLiteral("use AnyEvent; use RTSP::Server;"
                       "my $s = RTSP::Server->new(log_level => 1, client_listen_address => '%1',"
                       " source_listen_address => '%1', client_listen_port => 554,"
                       " source_listen_port => 5545, rtp_start_port => 20000);"
                       "$s->listen; AnyEvent->condvar->recv;")
            .arg(address);
    if (!run("perl", {"-e", script}))
        return false;
    QElapsedTimer timer;
    timer.start();
    QTcpSocket probe;
    while (timer.elapsed() < 10000) {
        probe.connectToHost(address, 5545);
        if (probe.waitForConnected(300))
            break;
        probe.abort();
        QTest::qWait(100);
    }
    QStringList args{"-hide_banner", "-loglevel", "error", "-re"};
    args += encoding;
    args += {"-f", "rtsp", QStringLiteral("rtsp://%1:5545/1").arg(address)};
    if (!run("ffmpeg", args))
        return false;
    m_url = QStringLiteral("rtsp://%1/1").arg(address);
    if (!waitForDescribe(address, 554, 15000)) {
        m_error = "rtsp-server-perl never offered the stream: " + output();
        return false;
    }
    return true;
}

bool ForeignServer::startVlc(const QString &address, const QStringList &encoding, bool mpegTs)
{
    if (!m_dir.isValid())
        return false;
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    const QString file = m_dir.filePath("stream.ts");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + encoding +
                               QStringList{"-f", "mpegts", file});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        m_error = "ffmpeg could not make the stream: " + ffmpeg.readAllStandardError();
        return false;
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const QString sout = QStringLiteral("#rtp{sdp=rtsp://%1:8554/1%2}")
                             .arg(address, mpegTs ? QStringLiteral(",mux=ts") : QString());
    QStringList vlc{"cvlc",   "-I", "dummy",  "--no-audio-time-stretch",
                    "--loop", file, "--sout", sout};
    if (::geteuid() == 0)
        vlc = QStringList{"-u", "nobody", "--"} + vlc;
    if (!run(::geteuid() == 0 ? "runuser" : "cvlc", ::geteuid() == 0 ? vlc : vlc.mid(1)))
        return false;
    m_url = QStringLiteral("rtsp://%1:8554/1").arg(address);
    if (!waitForDescribe(address, 8554, 15000)) {
        m_error = "VLC never offered the stream: " + output();
        return false;
    }
    return true;
}

bool ForeignServer::run(const QString &program, const QStringList &args)
{
    auto process = std::make_unique<ChildProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A server of others' own, without the project's input (VLC would load it).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("VLC_PLUGIN_PATH");
    process->setProcessEnvironment(environment);
    process->start(program, args);
    if (!process->waitForStarted(5000)) {
        m_error = program + " does not start: " + process->errorString();
        return false;
    }
    m_processes.push_back(std::move(process));
    return true;
}

QString ForeignServer::output()
{
    QString all;
    for (auto &p : m_processes)
        all += QString::fromUtf8(p->readAll());
    return all;
}
