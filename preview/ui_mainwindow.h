/*
 * Builds the main window's fixed widget tree: a central widget whose layout holds one frame, the
 * surface the video is drawn in. MainWindow's constructor calls setupUi() before using any of the
 * pointers, which have no value until then. The widgets belong to their Qt parents, so deleting
 * the Ui object frees none of them.
 */
#ifndef UI_MAINWINDOW_H
#define UI_MAINWINDOW_H

#include "stylesheets.h"

#include <QCoreApplication>
#include <QFrame>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWidget>

QT_BEGIN_NAMESPACE

class Ui_MainWindow
{
public:
    QWidget *centralWidget;
    QVBoxLayout *verticalLayout;
    QFrame *previewFrame;

    void setupUi(QMainWindow *MainWindow)
    {
        if (MainWindow->objectName().isEmpty())
            MainWindow->setObjectName(QStringLiteral("MainWindow"));
        MainWindow->resize(483, 376);
        MainWindow->setStyleSheet(StyleSheets::darkTheme(StyleSheets::Theme::MainWindow));
        centralWidget = new QWidget(MainWindow);
        // The dark theme's background rule selects QWidget#centralWidget, so renaming this object
        // loses the window's grey.
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        verticalLayout = new QVBoxLayout(centralWidget);
        verticalLayout->setSpacing(6);
        verticalLayout->setContentsMargins(11, 11, 11, 11);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        previewFrame = new QFrame(centralWidget);
        previewFrame->setObjectName(QStringLiteral("previewFrame"));
        previewFrame->setStyleSheet(StyleSheets::previewFrame());
        previewFrame->setFrameShape(QFrame::StyledPanel);
        previewFrame->setFrameShadow(QFrame::Raised);

        verticalLayout->addWidget(previewFrame);

        MainWindow->setCentralWidget(centralWidget);

        retranslateUi(MainWindow);

        // Matches on_<objectName>_<signal> slots to child objects by name, hence after every name
        // is set.
        QMetaObject::connectSlotsByName(MainWindow);
    }

    void retranslateUi(QMainWindow *MainWindow)
    {
        MainWindow->setWindowTitle(QCoreApplication::translate(
            "MainWindow", "Quillmera Camera Focus Recalibration Tool", nullptr));
    }
};

namespace Ui {
// Empty subclass that gives the class the name mainwindow.h forward-declares.
class MainWindow : public Ui_MainWindow
{
};
} // namespace Ui

QT_END_NAMESPACE

#endif // UI_MAINWINDOW_H
