#include "framemailbox.h"

#include <QMutexLocker>

FrameMailbox::FrameMailbox(QObject *parent)
    : QObject(parent)
{
}

void FrameMailbox::post(const QImage &picture, double time)
{
    bool wasEmpty;
    {
        QMutexLocker lock(&m_mutex);
        wasEmpty = !m_full;
        m_frame.picture = picture;
        m_frame.time = time;
        m_frame.number = ++m_posted;
        m_full = true;
    }
    if (wasEmpty)
        emit frameWaiting();
}

bool FrameMailbox::take(Frame *frame)
{
    QMutexLocker lock(&m_mutex);
    if (!m_full)
        return false;
    *frame = m_frame;
    // The reader's copy is the only one left, so its pixels are freed with it.
    m_frame.picture = QImage();
    m_full = false;
    return true;
}
