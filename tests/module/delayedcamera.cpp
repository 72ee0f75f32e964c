#include "delayedcamera.h"

#include "childprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <signal.h>

DelayedCamera::DelayedCamera(const QString &linkScript, const QString &cameraSim)
    : m_linkScript(linkScript)
    , m_cameraSim(cameraSim)
{
}

DelayedCamera::~DelayedCamera()
{
    stop();
}

QString DelayedCamera::cameraAddress() const
{
    return QStringLiteral("127.0.%1.2").arg(20 + m_tag);
}

QString DelayedCamera::url() const
{
    return QStringLiteral("rtsp://%1/1").arg(cameraAddress());
}

bool DelayedCamera::start(int tag, int delayMs, int jitterMs, bool dropUdp,
                          const QStringList &simOptions)
{
    m_tag = tag;
    QProcess link;
    link.start(m_linkScript, {m_dir.path(), QString::number(tag), QString::number(delayMs),
                              QString::number(jitterMs), QStringLiteral("127.0.%1.1").arg(20 + tag),
                              cameraAddress(), dropUdp ? "drop-udp" : ""});
    if (!link.waitForFinished(20000) || link.exitCode() != 0) {
        m_error = "the link could not be made: " + link.readAllStandardError();
        return false;
    }
    const QString holder = QString::fromLatin1(link.readAllStandardOutput()).trimmed();
    m_sim = std::make_unique<ChildProcess>();
    m_sim->setProcessChannelMode(QProcess::MergedChannels);
    m_sim->start("nsenter",
                 QStringList{"-t", holder, "-n", m_cameraSim, "--address", cameraAddress()} +
                     simOptions);
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < 15000 && !output.contains("READY")) {
        m_sim->waitForReadyRead(200);
        output += m_sim->readAll();
        if (m_sim->state() == QProcess::NotRunning)
            break;
    }
    if (!output.contains("READY")) {
        m_error = "camera-sim did not start behind the link: " + output;
        return false;
    }
    return true;
}

bool DelayedCamera::setDelay(int delayMs, int jitterMs)
{
    QLocalSocket console;
    console.connectToServer(m_dir.filePath("wirefilter.mgmt"));
    if (!console.waitForConnected(3000)) {
        m_error = "no management console: " + console.errorString();
        return false;
    }
    console.write(QStringLiteral("delay %1+%2\n").arg(delayMs).arg(jitterMs).toLatin1());
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (!answer.contains("1000 Success") && timer.elapsed() < 3000) {
        console.waitForReadyRead(100);
        answer += console.readAll();
    }
    if (!answer.contains("1000 Success")) {
        m_error = "wirefilter did not take the delay: " + answer;
        return false;
    }
    return true;
}

void DelayedCamera::stop()
{
    if (m_sim)
        m_sim->end();
    for (const char *name : {"wirefilter.pid", "switch.pid", "holder.pid"}) {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            const qint64 pid = file.readAll().trimmed().toLongLong();
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
            file.close();
            file.remove();
        }
    }
    if (m_tag > 0)
        QProcess::execute("ip", {"link", "del", QStringLiteral("qmv%1").arg(m_tag)});
    m_sim.reset();
    m_tag = 0;
}
