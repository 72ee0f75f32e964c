/*
 * Queues message boxes so that one is open at a time. show() merges a repeated message or appends
 * it, showNext() opens the first waiting one, and onFinished() runs its callbacks and schedules
 * showNext() again. A null m_open marks the screen as free.
 */
#include "messagequeue.h"

#include <QCoreApplication>
#include <QMessageBox>

MessageQueue::MessageQueue(QObject *parent)
    : QObject(parent)
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        m_closed = true;
        // Messages still waiting are dropped without running their callbacks.
        m_waiting.clear();
        if (m_open)
            m_open->hide();
    });
}

MessageQueue::~MessageQueue()
{
    // The box has no parent to delete it.
    delete m_open;
}

void MessageQueue::show(const QString &title, const QString &text, std::function<void()> dismissed)
{
    if (m_closed)
        return;
    Message *same = nullptr;
    if (m_open && m_shown.title == title && m_shown.text == text)
        same = &m_shown;
    for (Message &message : m_waiting) {
        if (message.title == title && message.text == text)
            same = &message;
    }
    if (same) {
        // Empty functions are kept out, since onFinished() calls each entry and an empty one would
        // throw.
        if (dismissed)
            same->dismissed.append(std::move(dismissed));
        return;
    }
    Message message{title, text, {}};
    if (dismissed)
        message.dismissed.append(std::move(dismissed));
    m_waiting.append(message);
    if (!m_open)
        showNext();
}

void MessageQueue::showNext()
{
    if (m_open || m_waiting.isEmpty() || m_closed)
        return;
    m_shown = m_waiting.takeFirst();
    auto *box = new QMessageBox;
    if (!m_shown.title.isEmpty())
        box->setWindowTitle(m_shown.title);
    box->setText(m_shown.text);
    // Modal as before, but without a loop of its own: the caller goes on at once.
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QDialog::finished, this, &MessageQueue::onFinished);
    m_open = box;
    box->show();
}

void MessageQueue::onFinished()
{
    if (m_open)
        m_open->deleteLater();
    // Copied and cleared before the callbacks run, because one may call show(): that opens a box
    // at once, and the showNext() queued below then finds m_open set and returns.
    const Message done = m_shown;
    m_shown = Message();
    m_open = nullptr;
    for (const std::function<void()> &call : done.dismissed)
        call();
    // The next box once this one has gone, not from inside its own dismissal.
    QMetaObject::invokeMethod(this, &MessageQueue::showNext, Qt::QueuedConnection);
}
