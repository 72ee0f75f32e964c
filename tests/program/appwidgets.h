#ifndef APPWIDGETS_H
#define APPWIDGETS_H

#include "mainwindow.h"
#include "toolbox.h"

#include <QByteArray>
#include <QString>

class QTcpSocket;

// The running application's windows and controls, found the way the operator sees them: by
// their object names.
namespace AppWidgets {

MainWindow *mainWindow();
ToolBox *toolBox();

template <typename T = QWidget> T *control(const QString &name)
{
    return toolBox()->findChild<T *>(name);
}

// What a camera's end of the link receives: up to `bytes` bytes within the time, processing
// the program's events meanwhile.
QByteArray readPeer(QTcpSocket *peer, int bytes, int timeoutMs = 3000);

} // namespace AppWidgets

#endif // APPWIDGETS_H
