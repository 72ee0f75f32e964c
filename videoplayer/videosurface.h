#ifndef VIDEOSURFACE_H
#define VIDEOSURFACE_H

#include <QWidget>

// The window output: a native window of one stream's own, filling its host widget, into which
// libvlc draws. Hidden the moment the stream stops, so the host's own background shows at once
// however long libvlc takes to let go of the window; deleted once it has.
class VideoSurface : public QWidget
{
    Q_OBJECT

public:
    explicit VideoSurface(QWidget *host);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

#endif // VIDEOSURFACE_H
