#include "caliapp.h"

#include "calibrationannouncer.h"
#include "mainwindow.h"
#include "messagequeue.h"
#include "ptzsocket.h"

CaliApp::CaliApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_ptzSocket(nullptr)
    , mainWindow(nullptr)
    , m_messageQueue(nullptr)
{
    // Before the window, which may have something to say while it is built.
    m_messageQueue = new MessageQueue;
    mainWindow = new MainWindow;
    mainWindow->show();
    m_ptzSocket = new PTZSocket;
    connect(m_ptzSocket, SIGNAL(PTZSocketConnected()), this, SLOT(onPTZSocketConnected()));
    connect(m_ptzSocket, SIGNAL(PTZSockedDisconnected()), this, SLOT(onPTZSocketDisconnected()));
    // The link's failure box, as it has always looked, goes with the program's other boxes:
    // one at a time, and not from inside the link's attempt.
    m_ptzSocket->setShowsFailureBox(false);
    connect(m_ptzSocket, SIGNAL(connectionFailed(QString)), this,
            SLOT(onConnectionFailed(QString)));
    // A Quillmera Focus Check of this desktop session follows the link.
    new CalibrationAnnouncer(m_ptzSocket, this);
}

CaliApp::~CaliApp()
{
    // The link goes first: a live link reports its disconnection to the still-living window,
    // which stops its player.
    delete m_ptzSocket;
    delete mainWindow;
    delete m_messageQueue;
}

void CaliApp::onPTZSocketConnected()
{
    mainWindow->setCameraConnected(true);
}

void CaliApp::onPTZSocketDisconnected()
{
    mainWindow->setCameraConnected(false);
}

void CaliApp::onConnectionFailed(const QString &reason)
{
    // No window title: the link's box never had one.
    m_messageQueue->show(QString(),
                         QStringLiteral("Can not connect to the specific camera. ") + reason);
}
