/*
 * Builds the widget tree of the main window: a top row for the address and status, and below it
 * the picture beside a scrolling panel of figures, comparison and graph. setupUi() creates and
 * names the widgets, nests the layouts, then calls retranslateUi() for the fixed texts and
 * connects slots by object name last. The class only holds pointers; the widgets belong to the
 * window through Qt's parent chain. Texts that depend on a camera or a measurement are left empty
 * here for the window's own code to fill.
 */
#ifndef UI_FOCUSWINDOW_H
#define UI_FOCUSWINDOW_H

#include "pictureview.h"
#include "sharpnessgraph.h"
#include "stylesheets.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

QT_BEGIN_NAMESPACE

class Ui_FocusWindow
{
public:
    // These pointers have no initial value, so none may be used before setupUi() has run. Nothing
    // here deletes them: they go with the window they were built for, and must not be used after
    // it.
    QWidget *centralWidget;
    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayout;
    QLabel *label;
    QLineEdit *ipEdit;
    QPushButton *connectBtn;
    QPushButton *historyBtn;
    QLabel *statusLabel;
    QHBoxLayout *horizontalLayout_2;
    PictureView *pictureView;
    QScrollArea *panelScroll;
    QFrame *panelFrame;
    // The order in the panel comes from the addWidget() and addLayout() calls, not from these
    // declarations: the Before and After buttons stand above the graph although they are declared
    // after it.
    QVBoxLayout *verticalLayout_2;
    QLabel *cameraLabel;
    QLabel *label_2;
    QLabel *figureLabel;
    QLabel *unitLabel;
    QLabel *lpLabel;
    QLabel *detailLabel;
    QLabel *noteLabel;
    QSpacerItem *verticalSpacer;
    QLabel *label_3;
    SharpnessGraph *sharpnessGraph;
    QSpacerItem *verticalSpacer_2;
    QHBoxLayout *horizontalLayout_3;
    QPushButton *beforeBtn;
    QPushButton *afterBtn;
    QLabel *beforeLabel;
    QLabel *changeLabel;
    QLabel *verdictLabel;
    QLabel *checkLabel;
    QPushButton *reportBtn;

    // Call once for a window, before any other use of the members. A second call would build a
    // second tree and leave the pointers on the new one.
    void setupUi(QMainWindow *FocusWindow)
    {
        // A name the caller has already given is kept.
        if (FocusWindow->objectName().isEmpty())
            FocusWindow->setObjectName(QStringLiteral("FocusWindow"));
        // The starting size only; the user can shrink the window to the minimum set next. A 1366 x
        // 768 screen at 1.5 offers about 910 x 512 logical pixels, so 560 x 340 fits there.
        FocusWindow->resize(980, 600);
        // Small enough for a 1366 x 768 screen at a scale of 1.5; the panel scrolls there.
        FocusWindow->setMinimumSize(QSize(560, 340));
        // A style sheet on the window reaches all its children. The sheets set on single widgets
        // below are combined with it and win where both set the same property.
        FocusWindow->setStyleSheet(StyleSheets::darkTheme(StyleSheets::Theme::MainWindow));
        centralWidget = new QWidget(FocusWindow);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        verticalLayout = new QVBoxLayout(centralWidget);
        verticalLayout->setSpacing(10);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(11, 11, 11, 11);
        // Made without a parent: addLayout() further down hands the row to verticalLayout, which
        // then owns it.
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setSpacing(10);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        label = new QLabel(centralWidget);
        label->setObjectName(QStringLiteral("label"));
        label->setStyleSheet(StyleSheets::titleLabel());

        horizontalLayout->addWidget(label);

        ipEdit = new QLineEdit(centralWidget);
        ipEdit->setObjectName(QStringLiteral("ipEdit"));
        ipEdit->setMinimumSize(QSize(180, 0));
        // 16777215 is Qt's largest widget size, so only the width is limited here and the height
        // stays free.
        ipEdit->setMaximumSize(QSize(260, 16777215));

        horizontalLayout->addWidget(ipEdit);

        connectBtn = new QPushButton(centralWidget);
        connectBtn->setObjectName(QStringLiteral("connectBtn"));

        horizontalLayout->addWidget(connectBtn);

        historyBtn = new QPushButton(centralWidget);
        historyBtn->setObjectName(QStringLiteral("historyBtn"));

        horizontalLayout->addWidget(historyBtn);

        statusLabel = new QLabel(centralWidget);
        statusLabel->setObjectName(QStringLiteral("statusLabel"));
        statusLabel->setStyleSheet(QStringLiteral("QLabel{\n\tcolor : #a0a0a0;\n}"));
        statusLabel->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        // A long address or advice must not widen the window beyond the screen.
        statusLabel->setMinimumWidth(40);
        statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

        // The only item in the row with a stretch, so the status text gets the width the others
        // leave and keeps them to the left.
        horizontalLayout->addWidget(statusLabel, 1);

        verticalLayout->addLayout(horizontalLayout);

        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setSpacing(10);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        pictureView = new PictureView(centralWidget);
        pictureView->setObjectName(QStringLiteral("pictureView"));

        // With the stretch here and none on the panel, extra width goes to the picture. At the
        // minimum window width, 560 less 22 for margins, 10 for spacing and 286 for the panel
        // leaves it 242 pixels.
        horizontalLayout_2->addWidget(pictureView, 1);

        panelScroll = new QScrollArea(centralWidget);
        panelScroll->setObjectName(QStringLiteral("panelScroll"));
        panelScroll->setFrameShape(QFrame::NoFrame);
        // Lets the scroll area fit the panel to its viewport. Without this the panel would keep
        // its own size, and the graph's stretch would have no spare height to take.
        panelScroll->setWidgetResizable(true);
        // The panel scrolls up and down only, so content wider than the viewport would be cut off.
        // Labels that may hold long text therefore wrap.
        panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        panelScroll->setMinimumSize(QSize(286, 0));
        panelScroll->setMaximumSize(QSize(306, 16777215));
        panelScroll->setStyleSheet(QStringLiteral("QScrollArea{\n\tbackground : transparent;\n}"));
        // Made without a parent, since setWidget() below gives it to the scroll area.
        panelFrame = new QFrame();
        panelFrame->setObjectName(QStringLiteral("panelFrame"));
        // QLabel is itself a QFrame, so a plain QFrame rule would also paint this background and
        // rounding on the labels inside. The selector depends on the object name set just above.
        panelFrame->setStyleSheet(QStringLiteral(
            "QFrame#panelFrame{\n\tbackground : #2a2a2a;\n\tborder-radius : 6px;\n}"));
        verticalLayout_2 = new QVBoxLayout(panelFrame);
        verticalLayout_2->setSpacing(4);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setContentsMargins(14, 12, 14, 14);
        cameraLabel = new QLabel(panelFrame);
        cameraLabel->setObjectName(QStringLiteral("cameraLabel"));
        cameraLabel->setStyleSheet(
            QStringLiteral("QLabel{\n\tcolor : #e0e0e0;\n\tfont-weight : bold;\n}"));
        // At its widest the panel has 306 less 28 for margins, 278 pixels, for text. A longer
        // camera name grows downwards instead of asking for more width.
        cameraLabel->setWordWrap(true);

        verticalLayout_2->addWidget(cameraLabel);

        label_2 = new QLabel(panelFrame);
        label_2->setObjectName(QStringLiteral("label_2"));
        label_2->setStyleSheet(caption());

        verticalLayout_2->addWidget(label_2);

        figureLabel = new QLabel(panelFrame);
        figureLabel->setObjectName(QStringLiteral("figureLabel"));
        // This label does not wrap, unlike the notes below, so its text has to stay short enough
        // for the panel at this size.
        figureLabel->setStyleSheet(
            QStringLiteral("QLabel{\n\tfont-size : 52px;\n\tfont-weight : bold;\n}"));

        verticalLayout_2->addWidget(figureLabel);

        unitLabel = new QLabel(panelFrame);
        unitLabel->setObjectName(QStringLiteral("unitLabel"));
        unitLabel->setStyleSheet(QStringLiteral("QLabel{\n\tcolor : #a0a0a0;\n}"));

        verticalLayout_2->addWidget(unitLabel);

        lpLabel = new QLabel(panelFrame);
        lpLabel->setObjectName(QStringLiteral("lpLabel"));
        lpLabel->setStyleSheet(QStringLiteral("QLabel{\n\tfont-size : 20px;\n}"));

        verticalLayout_2->addWidget(lpLabel);

        detailLabel = new QLabel(panelFrame);
        detailLabel->setObjectName(QStringLiteral("detailLabel"));
        detailLabel->setStyleSheet(QStringLiteral("QLabel{\n\tcolor : #a0a0a0;\n}"));
        detailLabel->setWordWrap(true);

        verticalLayout_2->addWidget(detailLabel);

        noteLabel = new QLabel(panelFrame);
        noteLabel->setObjectName(QStringLiteral("noteLabel"));
        noteLabel->setStyleSheet(QStringLiteral("QLabel{\n\tcolor : #f0b84a;\n}"));
        noteLabel->setWordWrap(true);

        verticalLayout_2->addWidget(noteLabel);

        // A nested row, so that the two buttons share one line of the panel.
        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setSpacing(6);
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        beforeBtn = new QPushButton(panelFrame);
        beforeBtn->setObjectName(QStringLiteral("beforeBtn"));
        beforeBtn->setStyleSheet(StyleSheets::paddedButton());

        horizontalLayout_3->addWidget(beforeBtn);

        afterBtn = new QPushButton(panelFrame);
        afterBtn->setObjectName(QStringLiteral("afterBtn"));
        afterBtn->setStyleSheet(StyleSheets::paddedButton());

        horizontalLayout_3->addWidget(afterBtn);

        verticalLayout_2->addLayout(horizontalLayout_3);

        beforeLabel = new QLabel(panelFrame);
        beforeLabel->setObjectName(QStringLiteral("beforeLabel"));
        beforeLabel->setStyleSheet(QStringLiteral("QLabel{\n\tcolor : #a0a0a0;\n}"));
        beforeLabel->setWordWrap(true);

        verticalLayout_2->addWidget(beforeLabel);

        changeLabel = new QLabel(panelFrame);
        changeLabel->setObjectName(QStringLiteral("changeLabel"));
        changeLabel->setStyleSheet(
            QStringLiteral("QLabel{\n\tfont-size : 22px;\n\tfont-weight : bold;\n}"));

        verticalLayout_2->addWidget(changeLabel);

        verdictLabel = new QLabel(panelFrame);
        verdictLabel->setObjectName(QStringLiteral("verdictLabel"));
        verdictLabel->setWordWrap(true);

        verticalLayout_2->addWidget(verdictLabel);

        checkLabel = new QLabel(panelFrame);
        checkLabel->setObjectName(QStringLiteral("checkLabel"));
        checkLabel->setStyleSheet(QStringLiteral("QLabel{\n\tcolor : #a0a0a0;\n}"));
        checkLabel->setWordWrap(true);

        verticalLayout_2->addWidget(checkLabel);

        // A fixed gap of 12 pixels; it does not grow, which leaves the spare height to the graph.
        verticalSpacer = new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);

        verticalLayout_2->addItem(verticalSpacer);

        label_3 = new QLabel(panelFrame);
        label_3->setObjectName(QStringLiteral("label_3"));
        label_3->setStyleSheet(caption());

        verticalLayout_2->addWidget(label_3);

        sharpnessGraph = new SharpnessGraph(panelFrame);
        sharpnessGraph->setObjectName(QStringLiteral("sharpnessGraph"));
        // The height of 80 keeps the graph readable when the panel is short; the panel then
        // scrolls rather than squeezing it further.
        sharpnessGraph->setMinimumSize(QSize(0, 80));

        // The only stretch in the panel: on a tall window the graph grows while the labels and
        // buttons keep their height.
        verticalLayout_2->addWidget(sharpnessGraph, 1);

        verticalSpacer_2 = new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);

        verticalLayout_2->addItem(verticalSpacer_2);

        reportBtn = new QPushButton(panelFrame);
        reportBtn->setObjectName(QStringLiteral("reportBtn"));

        verticalLayout_2->addWidget(reportBtn);

        // The scroll area takes ownership here. Qt asks that the panel's layout be set before this
        // call, so it stays after the panel is built.
        panelScroll->setWidget(panelFrame);

        horizontalLayout_2->addWidget(panelScroll);

        verticalLayout->addLayout(horizontalLayout_2, 1);

        FocusWindow->setCentralWidget(centralWidget);

        // Writes to widgets made above, so it must follow all of them.
        retranslateUi(FocusWindow);

        // Connects slots of the window named on_<object name>_<signal> to the children with those
        // names. It finds only widgets already in the window's tree, and renaming an object
        // silently breaks such a connection.
        QMetaObject::connectSlotsByName(FocusWindow);
    }

    // Sets only the fixed texts, so it can run again after a change of language without wiping
    // figures on show. The first argument of translate() is the context under which translations
    // are looked up.
    void retranslateUi(QMainWindow *FocusWindow)
    {
        FocusWindow->setWindowTitle(
            QCoreApplication::translate("FocusWindow", "Quillmera Focus Check", nullptr));
        label->setText(QCoreApplication::translate("FocusWindow", "Focus Check", nullptr));
        ipEdit->setPlaceholderText(
            QCoreApplication::translate("FocusWindow", "Enter camera's IP", nullptr));
        connectBtn->setText(QCoreApplication::translate("FocusWindow", "Connect", nullptr));
        // translate() reads its source text as UTF-8, so the compiler must encode narrow strings
        // that way for the escaped characters to show properly.
        historyBtn->setText(QCoreApplication::translate("FocusWindow", "History\u2026", nullptr));
        label_2->setText(
            QCoreApplication::translate("FocusWindow", "SHARPNESS  \u00b7  MTF50", nullptr));
        unitLabel->setText(QCoreApplication::translate("FocusWindow", "cycles per pixel", nullptr));
        label_3->setText(QCoreApplication::translate("FocusWindow", "LAST 5 MINUTES", nullptr));
        beforeBtn->setText(QCoreApplication::translate("FocusWindow", "Set as Before", nullptr));
        afterBtn->setText(QCoreApplication::translate("FocusWindow", "Set as After", nullptr));
        reportBtn->setText(
            QCoreApplication::translate("FocusWindow", "Save Report\u2026", nullptr));
    }

private:
    // The style shared by the two small headings, label_2 and label_3, kept in one place so that
    // they stay alike.
    static QString caption()
    {
        return QStringLiteral(
            "QLabel{\n\tcolor : #8a8a8a;\n\tfont-size : 11px;\n\tfont-weight : bold;\n}");
    }
};

namespace Ui {
// Adds nothing to its base; it gives the form a name inside Ui, where it does not clash with a
// window class of the same name outside.
class FocusWindow : public Ui_FocusWindow
{
};
} // namespace Ui

QT_END_NAMESPACE

#endif // UI_FOCUSWINDOW_H
