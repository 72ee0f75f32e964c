/*
 * Builds the dialog that lists past checks: a line for the folder, a seven-column list and a row
 * of buttons. setupUi() makes the widgets and layouts, has retranslateUi() write the headings and
 * button texts, and connects slots by name at the end. The rows and the folder text are left for
 * the dialog's own code.
 */
#ifndef UI_HISTORYDIALOG_H
#define UI_HISTORYDIALOG_H

#include "stylesheets.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

QT_BEGIN_NAMESPACE

class Ui_HistoryDialog
{
public:
    // Unset until setupUi() has run; the widgets are then owned by the dialog, not by this class.
    QVBoxLayout *verticalLayout;
    QLabel *folderLabel;
    QTreeWidget *checkList;
    QHBoxLayout *horizontalLayout;
    QSpacerItem *horizontalSpacer;
    QPushButton *openBtn;
    QPushButton *saveBtn;
    QPushButton *closeBtn;

    void setupUi(QDialog *HistoryDialog)
    {
        if (HistoryDialog->objectName().isEmpty())
            HistoryDialog->setObjectName(QStringLiteral("HistoryDialog"));
        HistoryDialog->resize(760, 420);
        HistoryDialog->setMinimumSize(QSize(420, 240));
        HistoryDialog->setStyleSheet(StyleSheets::darkTheme(StyleSheets::Theme::Dialog));
        verticalLayout = new QVBoxLayout(HistoryDialog);
        verticalLayout->setSpacing(8);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(11, 11, 11, 11);
        folderLabel = new QLabel(HistoryDialog);
        folderLabel->setObjectName(QStringLiteral("folderLabel"));
        folderLabel->setStyleSheet(QStringLiteral("QLabel{\n\tcolor : #a0a0a0;\n}"));
        folderLabel->setWordWrap(true);
        // Lets the user select the folder's path with the mouse and copy it.
        folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

        verticalLayout->addWidget(folderLabel);

        checkList = new QTreeWidget(HistoryDialog);
        checkList->setObjectName(QStringLiteral("checkList"));
        // The list is flat, so the space for expand arrows at the left is dropped.
        checkList->setRootIsDecorated(false);
        // The view measures one row and uses its height for the rest, which is quicker but needs
        // rows of equal height.
        checkList->setUniformRowHeights(true);
        checkList->setSelectionMode(QAbstractItemView::SingleSelection);
        // Must agree with the titles and the loop in retranslateUi().
        checkList->setColumnCount(7);

        verticalLayout->addWidget(checkList, 1);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setSpacing(6);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // Takes the spare width of the row, which pushes the three buttons to the right.
        horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);

        horizontalLayout->addItem(horizontalSpacer);

        openBtn = new QPushButton(HistoryDialog);
        openBtn->setObjectName(QStringLiteral("openBtn"));

        horizontalLayout->addWidget(openBtn);

        saveBtn = new QPushButton(HistoryDialog);
        saveBtn->setObjectName(QStringLiteral("saveBtn"));

        horizontalLayout->addWidget(saveBtn);

        closeBtn = new QPushButton(HistoryDialog);
        closeBtn->setObjectName(QStringLiteral("closeBtn"));

        horizontalLayout->addWidget(closeBtn);

        verticalLayout->addLayout(horizontalLayout);

        retranslateUi(HistoryDialog);

        // Runs last because it looks the children up by the object names given above.
        QMetaObject::connectSlotsByName(HistoryDialog);
    }

    void retranslateUi(QDialog *HistoryDialog)
    {
        HistoryDialog->setWindowTitle(
            QCoreApplication::translate("HistoryDialog", "Focus Check History", nullptr));
        QTreeWidgetItem *header = checkList->headerItem();
        // One title for each column, in column order. A new column needs a title here, a higher
        // loop limit below and a higher column count in setupUi().
        const char *const titles[] = {"Started", "Camera",  "Before",     "After",
                                      "Change",  "Verdict", "Calibration"};
        for (int i = 0; i < 7; ++i)
            header->setText(i, QCoreApplication::translate("HistoryDialog", titles[i], nullptr));
        openBtn->setText(QCoreApplication::translate("HistoryDialog", "Open Report", nullptr));
        saveBtn->setText(
            QCoreApplication::translate("HistoryDialog", "Save Report\u2026", nullptr));
        closeBtn->setText(QCoreApplication::translate("HistoryDialog", "Close", nullptr));
    }
};

namespace Ui {
// An empty subclass that only provides the name within Ui.
class HistoryDialog : public Ui_HistoryDialog
{
};
} // namespace Ui

QT_END_NAMESPACE

#endif // UI_HISTORYDIALOG_H
