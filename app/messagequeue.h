#ifndef MESSAGEQUEUE_H
#define MESSAGEQUEUE_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// The program's message boxes, one at a time: a box is shown once the one before it has been
// dismissed, and a text already shown or waiting is not shown again. show() returns at once;
// the box has no loop of its own, so nothing runs inside another handler while it is open.
class MessageQueue : public QObject
{
    Q_OBJECT

public:
    explicit MessageQueue(QObject *parent = nullptr);
    ~MessageQueue() override;

    // A modal box with no parent, no icon and an OK button, titled `title` (none when empty).
    // `dismissed` runs once the operator has dismissed it (or the same text already waiting).
    void show(const QString &title, const QString &text,
              std::function<void()> dismissed = std::function<void()>());

    // Boxes open or waiting.
    int count() const { return m_waiting.size() + (m_open ? 1 : 0); }

private:
    struct Message
    {
        QString title;
        QString text;
        QList<std::function<void()>> dismissed;
    };

    void showNext();
    void onFinished();

    QList<Message> m_waiting;
    Message m_shown;
    QPointer<QMessageBox> m_open;
    // Once the program is ending nothing more is shown.
    bool m_closed = false;
};

#endif // MESSAGEQUEUE_H
