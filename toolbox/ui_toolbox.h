/*
 * Builds the widget tree of a narrow tool dialog: a title, an address field with its connect
 * button, three picture buttons, the written steps, and the buttons for the sheet, for calibrating
 * and for disconnecting. setupUi() has to run first, since it fills the member pointers that
 * retranslateUi() writes through; it calls retranslateUi() for the texts and connects slots by
 * object name at the very end. What a button does is not decided here, only its look, place and
 * name.
 */
#ifndef UI_TOOLBOX_H
#define UI_TOOLBOX_H

#include "stylesheets.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QT_BEGIN_NAMESPACE

class Ui_ToolBox
{
public:
    // These pointers are unset until setupUi() has run. They own nothing: Qt's parent tree deletes
    // the widgets and layouts together with the dialog, and the pointers dangle from then on.
    QVBoxLayout *scrollLayout;
    QScrollArea *scrollArea;
    QWidget *scrollAreaWidgetContents;
    QVBoxLayout *verticalLayout;
    QLabel *label;
    QHBoxLayout *horizontalLayout;
    QLineEdit *ipEdit;
    QPushButton *connectBtn;
    QHBoxLayout *horizontalLayout_2;
    QPushButton *homeBtn;
    QPushButton *plusBtn;
    QPushButton *minusBtn;
    QLabel *label_3;
    QPushButton *openPdf;
    QHBoxLayout *horizontalLayout_3;
    QLabel *label_2;
    QPushButton *calibrateBtn;
    QPushButton *disconnectBtn;

    void setupUi(QDialog *ToolBox)
    {
        // A name the caller has already given the dialog is kept.
        if (ToolBox->objectName().isEmpty())
            ToolBox->setObjectName(QStringLiteral("ToolBox"));
        ToolBox->resize(290, 399);
        // Equal minimum and maximum widths pin the dialog at 290 while its height stays free:
        // 16777215 is Qt's own upper limit for a widget's size, so it sets no real maximum.
        ToolBox->setMinimumSize(QSize(290, 0));
        ToolBox->setMaximumSize(QSize(290, 16777215));
        ToolBox->setStyleSheet(StyleSheets::darkTheme(StyleSheets::Theme::Dialog));
        // The form scrolls inside the dialog where a screen is too small for all of it; where
        // it fits, the scroll area has no frame, no background and no bars of its own.
        scrollLayout = new QVBoxLayout(ToolBox);
        scrollLayout->setSpacing(0);
        scrollLayout->setObjectName(QStringLiteral("scrollLayout"));
        scrollLayout->setContentsMargins(0, 0, 0, 0);
        scrollArea = new QScrollArea(ToolBox);
        scrollArea->setObjectName(QStringLiteral("scrollArea"));
        scrollArea->setFrameShape(QFrame::NoFrame);
        // The keyboard goes to the controls; the area follows the focused one.
        scrollArea->setFocusPolicy(Qt::NoFocus);
        scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // This hides the bar but keeps the scroll range, so the contents can still be moved
        // without it.
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the contents follow the viewport's width, so that the word-wrapped labels break
        // their lines there and grow downwards instead.
        scrollArea->setWidgetResizable(true);
        scrollArea->viewport()->setAutoFillBackground(false);
        // Created without a parent because setWidget() further down hands it to the scroll area,
        // which owns it from then on.
        scrollAreaWidgetContents = new QWidget();
        scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
        verticalLayout = new QVBoxLayout(scrollAreaWidgetContents);
        verticalLayout->setSpacing(10);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        // The outer layout has margins of 0, so these 10 on either side leave 290 - 20 = 270 for a
        // row.
        verticalLayout->setContentsMargins(10, 10, 10, 10);
        label = new QLabel(scrollAreaWidgetContents);
        label->setObjectName(QStringLiteral("label"));
        label->setStyleSheet(StyleSheets::titleLabel());
        label->setAlignment(Qt::AlignCenter);
        // Wider desktop fonts than the reference one would cut the title at the fixed width.
        label->setWordWrap(true);

        verticalLayout->addWidget(label);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setSpacing(10);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        ipEdit = new QLineEdit(scrollAreaWidgetContents);
        ipEdit->setObjectName(QStringLiteral("ipEdit"));

        horizontalLayout->addWidget(ipEdit);

        connectBtn = new QPushButton(scrollAreaWidgetContents);
        connectBtn->setObjectName(QStringLiteral("connectBtn"));

        horizontalLayout->addWidget(connectBtn);

        // addLayout() makes the column the parent of the row, which is why the row layouts are
        // created without one.
        verticalLayout->addLayout(horizontalLayout);

        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        homeBtn = pictureButton(scrollAreaWidgetContents, QStringLiteral("homeBtn"),
                                QStringLiteral("home.png"));

        horizontalLayout_2->addWidget(homeBtn);

        plusBtn = pictureButton(scrollAreaWidgetContents, QStringLiteral("plusBtn"),
                                QStringLiteral("plus.png"));

        horizontalLayout_2->addWidget(plusBtn);

        minusBtn = pictureButton(scrollAreaWidgetContents, QStringLiteral("minusBtn"),
                                 QStringLiteral("minus.png"));

        horizontalLayout_2->addWidget(minusBtn);

        verticalLayout->addLayout(horizontalLayout_2);

        label_3 = new QLabel(scrollAreaWidgetContents);
        label_3->setObjectName(QStringLiteral("label_3"));
        label_3->setWordWrap(true);

        verticalLayout->addWidget(label_3);

        openPdf = new QPushButton(scrollAreaWidgetContents);
        openPdf->setObjectName(QStringLiteral("openPdf"));

        verticalLayout->addWidget(openPdf);

        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        label_2 = new QLabel(scrollAreaWidgetContents);
        label_2->setObjectName(QStringLiteral("label_2"));
        // 264 fits into the 270 between the margins; a minimum above that would make the contents
        // wider than the dialog.
        label_2->setMinimumSize(QSize(264, 0));
        label_2->setMaximumSize(QSize(16777215, 16777215));
        label_2->setWordWrap(true);

        horizontalLayout_3->addWidget(label_2);

        verticalLayout->addLayout(horizontalLayout_3);

        calibrateBtn = new QPushButton(scrollAreaWidgetContents);
        calibrateBtn->setObjectName(QStringLiteral("calibrateBtn"));
        calibrateBtn->setStyleSheet(StyleSheets::paddedButton());

        verticalLayout->addWidget(calibrateBtn);

        disconnectBtn = new QPushButton(scrollAreaWidgetContents);
        disconnectBtn->setObjectName(QStringLiteral("disconnectBtn"));
        disconnectBtn->setStyleSheet(StyleSheets::paddedButton());

        verticalLayout->addWidget(disconnectBtn);

        // Qt asks for the layout to be installed on the contents before this call, so it comes
        // after the column has been filled.
        scrollArea->setWidget(scrollAreaWidgetContents);
        // Set after setWidget(), which turns it on: the dialog's own background shows through.
        scrollAreaWidgetContents->setAutoFillBackground(false);

        scrollLayout->addWidget(scrollArea);

        // Writes through the members, so the labels and buttons must all exist by now.
        retranslateUi(ToolBox);

        // Joins a child to a slot of the dialog by name: a slot on_connectBtn_clicked, say, goes
        // with the child named connectBtn. It therefore comes after the naming, and changing an
        // object name breaks such a link.
        QMetaObject::connectSlotsByName(ToolBox);
    }

    // Sets texts only and creates nothing, so it can be run again after a change of language.
    // "ToolBox" is the translation context and the English text the key, which is also what comes
    // back when no translation is found.
    void retranslateUi(QDialog *ToolBox)
    {
        ToolBox->setWindowTitle(QCoreApplication::translate("ToolBox", "Tool Box", nullptr));
        label->setText(QCoreApplication::translate(
            "ToolBox", "Quillmera Camera Focus Recalibration Tool", nullptr));
        // The hint shows only while the field is empty, and setting it again leaves a typed
        // address alone.
        ipEdit->setPlaceholderText(
            QCoreApplication::translate("ToolBox", "Enter camera's IP", nullptr));
        connectBtn->setText(QCoreApplication::translate("ToolBox", "Connect", nullptr));
        homeBtn->setText(QString());
        plusBtn->setText(QString());
        minusBtn->setText(QString());
        label_3->setText(QCoreApplication::translate(
            "ToolBox",
            "Step 1 - Print out Quillmera Auto-Focus Calibration Sheet from button below.",
            nullptr));
        openPdf->setText(QCoreApplication::translate("ToolBox", "Calibration Sheet", nullptr));
        label_2->setText(QCoreApplication::translate(
            "ToolBox",
            "Step 2 - Find a level location and tape the calibration sheet to the wall 1 meter "
            "from the camera lens.\n"
            "Step 3 - Plug your camera into the network and power. Turn the camera on.\n"
            "Step 4 - Use this program to preview the camera.\n"
            "Step 5 - Press the Auto Focus Calibration Button below.",
            nullptr));
        calibrateBtn->setText(QCoreApplication::translate("ToolBox", "Calibrate", nullptr));
        disconnectBtn->setText(QCoreApplication::translate("ToolBox", "Disconnect", nullptr));
    }

private:
    // The three square buttons carry no text: their three-state picture strip is their face.
    static QPushButton *pictureButton(QWidget *parent, const QString &name, const QString &image)
    {
        // The parent owns the button; the caller keeps the pointer and places the button in a row.
        auto *button = new QPushButton(parent);
        button->setObjectName(name);
        // The same minimum and maximum keep the layout from stretching the square.
        button->setMinimumSize(QSize(44, 44));
        button->setMaximumSize(QSize(44, 44));
        button->setStyleSheet(StyleSheets::pictureStrip(image));
        return button;
    }
};

namespace Ui {
// Adds nothing to its base; it gives the form the name Ui::ToolBox, so that a dialog class may be
// called ToolBox without a clash.
class ToolBox : public Ui_ToolBox
{
};
} // namespace Ui

QT_END_NAMESPACE

#endif // UI_TOOLBOX_H
