#include "videosurface.h"

#include <QEvent>

VideoSurface::VideoSurface(QWidget *host)
    : QWidget(host)
{
    setObjectName(QStringLiteral("videoSurface"));
    // Black until the first picture, like the host it covers.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // The video gets no input: clicks and keys belong to the window around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    winId();
    show();
}

bool VideoSurface::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
