#ifndef FOCUSWINDOW_H
#define FOCUSWINDOW_H

#include "focushistory.h"
#include "focusreport.h"
#include "linkmessage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

class CheckKeeper;
class FocusAnalyzer;
class FrameMailbox;
class FrameSource;
class LinkListener;

namespace Ui {
class FocusWindow;
}

// Quillmera Focus Check: the camera's live picture with the sheet's sharpness measured in it,
// the figure, its last minutes, and the check of the camera it shows: the change since its
// "before", kept in the record. Beside the tool in the same desktop session it follows it:
// plays the camera the tool connects to and proves each calibration by itself.
class FocusWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit FocusWindow(const FocusHistory &history = FocusHistory(), QWidget *parent = nullptr);
    ~FocusWindow() override;

    // The figure the window shows now (invalid when it shows none).
    focus::Figure currentFigure() const { return m_current; }
    // The camera whose figures the window shows (as typed, or the URL); empty when none.
    QString camera() const { return m_camera; }
    bool followsTool() const;
    CheckKeeper *checks() const { return m_keeper; }

    static void showMessage(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onConnectBtnClicked();
    void onBeforeBtnClicked();
    void onAfterBtnClicked();
    void onReportBtnClicked();
    void onHistoryBtnClicked();
    void onPictureWaiting();
    void onAnalysed(const FocusReport &report);
    void onStreamEnded();
    void onLinkMessage(const LinkMessage &message);
    void onTick();
    void showCheck();

private:
    void play(const QString &camera);
    void stop();
    void clearFigure();
    void showFigure(const FocusReport &report);
    void showFigureText(const QString &text, const QColor &colour);
    void setStatus(const QString &text);
    void updateButtons();
    void follow(const QString &camera);
    void placeWindow();
    void explainNoStream(const QString &url, const QString &camera);
    void giveStreamBackIfOnlyOne(const QString &camera);

    Ui::FocusWindow *ui;
    FrameSource *m_source;
    FrameMailbox *m_viewMailbox;
    FrameMailbox *m_analysisMailbox;
    FocusAnalyzer *m_analyzer;
    QThread m_worker;
    LinkListener *m_listener;
    CheckKeeper *m_keeper;
    QTimer m_tick;
    bool m_havePicture = false;
    double m_lastGraphTime = -1;
    focus::Figure m_current;
    QImage m_lastPicture;
    QString m_camera;
    QString m_advice;
    // The camera the tool's link is up to, and whether the window plays it for the tool.
    QString m_toolCamera;
    // A camera found to serve one viewer, whose stream the window leaves to the tool.
    QString m_oneViewerCamera;
    bool m_following = false;
    // The tool let go of the camera while its check waits for the after: stop once recorded.
    bool m_stopWhenRecorded = false;
    QVector<LinkMessage::Window> m_toolWindows;
    QElapsedTimer m_shown;
};

#endif // FOCUSWINDOW_H
