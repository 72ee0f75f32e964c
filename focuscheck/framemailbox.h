#ifndef FRAMEMAILBOX_H
#define FRAMEMAILBOX_H

#include <QImage>
#include <QMutex>
#include <QObject>

// Hands the newest picture from the decoder's thread to one reader on another thread. A reader
// that falls behind gets the latest picture and skips the ones in between, so a slow reader
// never piles up pictures in an event queue.
class FrameMailbox : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        QImage picture;     // Format_Grayscale8
        double time = 0;    // seconds, on the source's clock
        quint64 number = 0; // counts every picture posted, taken or not
    };

    explicit FrameMailbox(QObject *parent = nullptr);

    // Any thread. Replaces a picture not taken yet.
    void post(const QImage &picture, double time);
    // The reader's thread: the newest picture, if one came since the last take.
    bool take(Frame *frame);

signals:
    // Emitted when a picture lands in an empty mailbox; connect it queued to the reader.
    void frameWaiting();

private:
    QMutex m_mutex;
    Frame m_frame;
    bool m_full = false;
    quint64 m_posted = 0;
};

#endif // FRAMEMAILBOX_H
