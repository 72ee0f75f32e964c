/*
 * A 20 ms timer drives sweep(), which looks through the application's top-level windows, notes
 * each visible message box and then dismisses it.
 */
#include "messageboxcatcher.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

MessageBoxCatcher::MessageBoxCatcher(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxCatcher::sweep);
    m_timer.start(20);
}

QStringList MessageBoxCatcher::texts() const
{
    QStringList list;
    for (const Box &box : m_boxes)
        list << box.text;
    return list;
}

void MessageBoxCatcher::sweep()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible())
            continue;
        // The details are copied before the box is dismissed, since closing it may destroy it. A
        // box with no default button is closed with result 0.
        m_boxes.append({box->windowTitle(), box->text(), box->parentWidget() != nullptr,
                        box->icon() != QMessageBox::NoIcon});
        if (QAbstractButton *ok = box->defaultButton())
            ok->click();
        else
            box->done(0);
    }
}
