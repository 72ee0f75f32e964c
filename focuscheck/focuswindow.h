#ifndef FOCUSWINDOW_H
#define FOCUSWINDOW_H

#include "focusreport.h"

#include <QDateTime>
#include <QMainWindow>
#include <QThread>

class FocusAnalyzer;
class FrameMailbox;
class FrameSource;

namespace Ui {
class FocusWindow;
}

// Quillmera Focus Check: the camera's live picture with the sheet's sharpness measured in it,
// the figure, its last minutes, and the change since the operator's "before".
class FocusWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit FocusWindow(QWidget *parent = nullptr);
    ~FocusWindow() override;

    // The figure the window shows now (invalid when it shows none).
    focus::Figure currentFigure() const { return m_current; }

    static void showMessage(const QString &text);

private slots:
    void onConnectBtnClicked();
    void onBeforeBtnClicked();
    void onPictureWaiting();
    void onAnalysed(const FocusReport &report);
    void onStreamEnded();

private:
    void showFigure(const FocusReport &report);
    void showChange();
    void showFigureText(const QString &text, const QColor &colour);
    void setStatus(const QString &text);

    Ui::FocusWindow *ui;
    FrameSource *m_source;
    FrameMailbox *m_viewMailbox;
    FrameMailbox *m_analysisMailbox;
    FocusAnalyzer *m_analyzer;
    QThread m_worker;
    bool m_havePicture = false;
    unsigned m_connection = 0;
    double m_lastGraphTime = -1;
    focus::Figure m_current;
    focus::Figure m_before;
    QDateTime m_beforeTime;
};

#endif // FOCUSWINDOW_H
