#ifndef CALIAPP_H
#define CALIAPP_H

#include <QApplication>

class MainWindow;
class MessageQueue;
class PTZSocket;

// Owns the main window and the camera link, and relays the link's state to the window.
class CaliApp : public QApplication
{
    Q_OBJECT

public:
    CaliApp(int &argc, char **argv);
    ~CaliApp() override;

    // The running application, through which every part reaches the camera link.
    static CaliApp *instance() { return static_cast<CaliApp *>(QCoreApplication::instance()); }

    PTZSocket *ptzSocket() const { return m_ptzSocket; }
    // The program's message boxes, one at a time (the windows' and the link's alike).
    MessageQueue *messageQueue() const { return m_messageQueue; }

private slots:
    void onPTZSocketConnected();
    void onPTZSocketDisconnected();
    void onConnectionFailed(const QString &reason);

private:
    PTZSocket *m_ptzSocket;
    MainWindow *mainWindow;
    MessageQueue *m_messageQueue;
};

#endif // CALIAPP_H
