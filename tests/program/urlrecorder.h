#ifndef URLRECORDER_H
#define URLRECORDER_H

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's viewer: install with QDesktopServices::setUrlHandler(scheme,
// &recorder, "open") and it keeps the URLs the program asks to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

#endif // URLRECORDER_H
