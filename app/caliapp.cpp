#include "caliapp.h"

#include "calibrationannouncer.h"
#include "mainwindow.h"
#include "ptzsocket.h"

CaliApp::CaliApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_ptzSocket(nullptr)
    , mainWindow(nullptr)
{
    mainWindow = new MainWindow;
    mainWindow->show();
    m_ptzSocket = new PTZSocket;
    connect(m_ptzSocket, SIGNAL(PTZSocketConnected()), this, SLOT(onPTZSocketConnected()));
    connect(m_ptzSocket, SIGNAL(PTZSockedDisconnected()), this, SLOT(onPTZSocketDisconnected()));
    // A Quillmera Focus Check of this desktop session follows the link.
    new CalibrationAnnouncer(m_ptzSocket, this);
}

CaliApp::~CaliApp()
{
    // The link goes first: a live link reports its disconnection to the still-living window,
    // which stops and releases its player.
    delete m_ptzSocket;
    delete mainWindow;
}

void CaliApp::onPTZSocketConnected()
{
    mainWindow->setCameraConnected(true);
}

void CaliApp::onPTZSocketDisconnected()
{
    mainWindow->setCameraConnected(false);
}
