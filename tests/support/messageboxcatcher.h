#ifndef MESSAGEBOXCATCHER_H
#define MESSAGEBOXCATCHER_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

// Dismisses every message box that opens while it lives (as the operator's OK would) and
// records its title and text. It works inside the box's own modal loop, so a call that blocks
// on a box returns.
class MessageBoxCatcher : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        bool hasParent;
        bool hasIcon;
    };

    explicit MessageBoxCatcher(QObject *parent = nullptr);

    const QVector<Box> &boxes() const { return m_boxes; }
    int count() const { return m_boxes.size(); }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private slots:
    void sweep();

private:
    QTimer m_timer;
    QVector<Box> m_boxes;
};

#endif // MESSAGEBOXCATCHER_H
