/*
 * Looks the windows up afresh on each call and keeps no pointer, so a main window must exist
 * before toolBox() is used.
 */
#include "appwidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

namespace AppWidgets {

MainWindow *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

ToolBox *toolBox()
{
    return mainWindow()->findChild<ToolBox *>();
}

QByteArray readPeer(QTcpSocket *peer, int bytes, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray data;
    while (data.size() < bytes && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        // The wait is cut at 20 ms so that the program's events get their turn while the peer is
        // silent.
        if (peer->bytesAvailable() || peer->waitForReadyRead(20))
            data += peer->readAll();
    }
    return data;
}

} // namespace AppWidgets
