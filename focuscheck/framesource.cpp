#include "framesource.h"

#include "framemailbox.h"
#include "playerstop.h"
#include "streamaddress.h"
#include "videoengine.h"
#include "videoframes.h"
#include "videoplayer.h"

#include <QImage>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// How often the silence of a stream is looked at.
const int SilenceCheckMs = 250;
// At the end a stop still running gets this long; the program must end promptly.
const int EndStopWaitMs = 500;

} // namespace

// One player's pictures: each new one, as a grey picture, to every mailbox.
class FrameSource::Frames : public VideoFrames
{
public:
    Frames(const QVector<FrameMailbox *> &mailboxes, const QElapsedTimer &clock)
        : m_mailboxes(mailboxes)
        , m_clock(clock)
    {
    }

    // Milliseconds on the source's clock of the last new picture, -1 before the first; any
    // thread.
    qint64 lastNewPictureMs() const { return m_lastNewMs.load(); }

protected:
    void picture(const unsigned char *luma, int width, int height, int pitch) override
    {
        if (m_mailboxes.isEmpty() || isShownAgain(luma, width, height, pitch))
            return;
        QImage grey(width, height, QImage::Format_Grayscale8);
        if (grey.isNull())
            return;
        const unsigned char *row = luma;
        for (int y = 0; y < height; ++y, row += pitch)
            std::memcpy(grey.scanLine(y), row, size_t(width));
        const double time = m_clock.nsecsElapsed() / 1e9;
        m_lastNewMs = m_clock.elapsed();
        for (FrameMailbox *mailbox : qAsConst(m_mailboxes))
            mailbox->post(grey, time);
        // Shared with what was posted, not copied.
        m_last = grey;
    }

private:
    // libvlc shows its last picture again while no new one comes; a camera's own pictures
    // never repeat to the last bit (its sensor's noise, its encoder's changes).
    bool isShownAgain(const unsigned char *luma, int width, int height, int pitch) const
    {
        if (m_last.width() != width || m_last.height() != height)
            return false;
        const unsigned char *row = luma;
        for (int y = 0; y < height; ++y, row += pitch) {
            if (std::memcmp(m_last.constScanLine(y), row, size_t(width)) != 0)
                return false;
        }
        return true;
    }

    const QVector<FrameMailbox *> m_mailboxes;
    const QElapsedTimer m_clock;
    QImage m_last;
    std::atomic<qint64> m_lastNewMs{-1};
};

FrameSource::FrameSource(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    // The measurement has no use for sound: no audio track is played, whatever the stream
    // carries (libvlc still opens an audio device with each player, its failures logged). Nor
    // for a picture decoded without its reference (after a lost packet, or before the first
    // key frame the output took): its smeared edges would be measured as the camera's.
    m_engine =
        new VideoEngine({QStringLiteral("--no-audio"), QStringLiteral("--no-avcodec-corrupted")});
    m_silence.setInterval(SilenceCheckMs);
    connect(&m_silence, &QTimer::timeout, this, &FrameSource::checkSilence);
}

FrameSource::~FrameSource()
{
    stop();
    // The stops' threads, not their reports: no window waits for this thread here.
    PlayerStop::waitForThreads(EndStopWaitMs);
    delete m_engine;
}

QString FrameSource::streamUrl(const QString &addressOrUrl)
{
    if (addressOrUrl.contains(QLatin1String("://")))
        return addressOrUrl;
    return StreamAddress::forCamera(addressOrUrl);
}

bool FrameSource::hasEngine() const
{
    return m_engine->instance() != nullptr;
}

void FrameSource::addMailbox(FrameMailbox *mailbox)
{
    m_mailboxes.append(mailbox);
}

double FrameSource::now() const
{
    return m_clock.nsecsElapsed() / 1e9;
}

bool FrameSource::play(const QString &url)
{
    stop();
    if (!hasEngine())
        return false;
    m_url = url;
    auto *player = new VideoPlayer(m_engine, url, this);
    if (!player->isValid()) {
        delete player;
        return false;
    }
    auto frames = std::make_unique<Frames>(m_mailboxes, m_clock);
    Frames *output = frames.get();
    player->deliverTo(std::move(frames));
    connect(player, &VideoPlayer::ended, this, &FrameSource::onEnded);
    // The player goes once libvlc has let go of it.
    connect(player, &VideoPlayer::stopped, player, &QObject::deleteLater);
    if (!player->play()) {
        delete player;
        return false;
    }
    m_player = player;
    m_frames = output;
    m_silence.start();
    return true;
}

void FrameSource::stop()
{
    m_silence.stop();
    if (!m_player)
        return;
    VideoPlayer *player = m_player;
    m_player = nullptr;
    m_frames = nullptr;
    player->stop();
}

void FrameSource::onEnded(unsigned)
{
    // Only the current player reports: one stopped or replaced drops its old news itself.
    end();
}

void FrameSource::checkSilence()
{
    if (!m_frames)
        return;
    const qint64 last = m_frames->lastNewPictureMs();
    if (last >= 0 && m_clock.elapsed() - last > SilenceLimitMs)
        end();
}

void FrameSource::end()
{
    stop();
    emit streamEnded();
}
