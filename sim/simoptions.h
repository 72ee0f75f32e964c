#ifndef SIMOPTIONS_H
#define SIMOPTIONS_H

#include <QSize>
#include <QString>
#include <QStringList>

// What the simulator was asked to be: addresses, picture, timings and fault modes.
class SimOptions
{
public:
    // Parses the command line (without the program name). False with a message on bad input;
    // helpRequested() tells a --help apart from an error.
    bool parse(const QStringList &arguments, QString *error);
    bool helpRequested() const { return m_help; }
    static QString helpText();

    QString address = QStringLiteral("127.0.0.1");
    quint16 controlPort = 5678;
    quint16 rtspPort = 554;
    bool stream = true;
    QSize size{1280, 720};
    int fps = 25;
    QString logFile;
    int calibrationMs = 3000;

    // Fault modes; a negative time or size means off.
    int closeAfterMs = -1;
    qint64 floodBytes = -1;
    bool noRead = false;
    bool rtspMute = false;
    bool notExecutable = false;
    int streamStopAfterMs = -1;
    int streamHangAfterMs = -1;

private:
    bool m_help = false;
};

#endif // SIMOPTIONS_H
