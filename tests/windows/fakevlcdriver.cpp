// The libvlc stand-in as libvlc.dll, loaded by the real program: it reports what the program
// did and, when asked, drives an operator's session through the program's own widgets.
//   QUILLMERA_FAKEVLC_REPORT=FILE   write the report there when the application ends
//   QUILLMERA_FAKEVLC_FAIL=new      make libvlc_new fail (also media, player, play)
//   QUILLMERA_FAKEVLC_SESSION=ADDR  connect to ADDR, press every camera button, disconnect,
//                                   close the main window
// Report lines: "call ..." (libvlc calls in order), "window ..." (what set_hwnd was given),
// "frame WxH" (the preview frame's size), "owner ..." (the tool box's owner window),
// "sheet ..." (the calibration sheet in the working folder), "box TITLE|TEXT" (message boxes),
// "step ..." (how far the session got).
#include "fakevlc.h"
#include "fakevlcwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <windows.h>

namespace {

QStringList &report()
{
    static QStringList lines;
    return lines;
}

QSize previewFrameSize;

QWidget *topLevel(const char *className)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    }
    return nullptr;
}

// Message boxes are answered as an operator would, and noted.
void answerBoxes()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    report() << QStringLiteral("box %1|%2").arg(box->windowTitle(), box->text());
    box->accept();
}

class Session : public QObject
{
public:
    explicit Session(const QString &address)
        : QObject(QCoreApplication::instance())
        , m_address(address)
    {
        connect(&m_tick, &QTimer::timeout, this, &Session::tick);
        m_tick.start(100);
        // A session that cannot finish must not keep the program open.
        QTimer::singleShot(60000, this, [] {
            report() << QStringLiteral("step timed out");
            QCoreApplication::exit(98);
        });
    }

private:
    template <typename T> T *control(const char *name)
    {
        QWidget *toolBox = topLevel("ToolBox");
        return toolBox ? toolBox->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    // The operator's mouse on a button: press, and release after `holdMs` (0: a click).
    void press(const char *name, int holdMs = 0)
    {
        QPointer<QAbstractButton> button = control<QAbstractButton>(name);
        if (!button) {
            report() << QStringLiteral("step no %1").arg(QLatin1String(name));
            return;
        }
        mouse(button, QEvent::MouseButtonPress);
        if (holdMs == 0)
            mouse(button, QEvent::MouseButtonRelease);
        else
            QTimer::singleShot(holdMs, this, [button] {
                if (button)
                    mouse(button, QEvent::MouseButtonRelease);
            });
    }

    static void mouse(QWidget *widget, QEvent::Type type)
    {
        const QPoint centre = widget->rect().center();
        QMouseEvent event(type, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    void tick()
    {
        QWidget *main = topLevel("MainWindow");
        QWidget *toolBox = topLevel("ToolBox");
        if (!main || !toolBox || !main->isVisible() || !toolBox->isVisible())
            return;
        m_tick.stop();
        noteWindows(main, toolBox);
        report() << QStringLiteral("step connect");
        if (auto *edit = control<QLineEdit>("ipEdit"))
            edit->setText(m_address);
        press("connectBtn");
        auto *home = control<QAbstractButton>("homeBtn");
        if (!home || !home->isEnabled()) {
            report() << QStringLiteral("step not connected");
            main->close();
            return;
        }
        // One press at a time, with the time an operator takes between them, so that each
        // frame leaves on its own.
        m_buttons = {"homeBtn", "plusBtn", "minusBtn", "calibrateBtn", "disconnectBtn"};
        QTimer::singleShot(PressPause, this, &Session::next);
    }

    void next()
    {
        if (m_buttons.isEmpty()) {
            report() << QStringLiteral("step done");
            if (QWidget *window = topLevel("MainWindow"))
                window->close();
            return;
        }
        const char *name = m_buttons.takeFirst();
        // The zoom buttons are held, as the camera zooms only while they are down.
        const bool held = qstrcmp(name, "plusBtn") == 0 || qstrcmp(name, "minusBtn") == 0;
        press(name, held ? PressPause : 0);
        QTimer::singleShot(held ? 2 * PressPause : PressPause, this, &Session::next);
    }

    static void noteWindows(QWidget *main, QWidget *toolBox)
    {
        const HWND owner = GetWindow(reinterpret_cast<HWND>(toolBox->winId()), GW_OWNER);
        QString ownerText = QStringLiteral("none");
        if (owner == reinterpret_cast<HWND>(main->winId()))
            ownerText = QStringLiteral("main window");
        else if (owner)
            ownerText = QStringLiteral("another window");
        report() << QStringLiteral("owner ") + ownerText;
        const bool sheet = QFileInfo::exists(QStringLiteral("QUILLMERA_CALIBRATION.pdf"));
        report() << QStringLiteral("sheet ") +
                        QLatin1String(sheet ? "in the working folder" : "missing");
        if (auto *frame = main->findChild<QWidget *>(QStringLiteral("previewFrame")))
            previewFrameSize = frame->size();
    }

    static const int PressPause = 700;
    QString m_address;
    QTimer m_tick;
    QList<const char *> m_buttons;
};

void writeReport()
{
    const QString path = qEnvironmentVariable("QUILLMERA_FAKEVLC_REPORT");
    if (path.isEmpty())
        return;
    QStringList lines = report();
    for (const QString &call : FakeVlc::calls())
        lines << QStringLiteral("call ") + call;
    lines << QStringLiteral("window ") + FakeVlcWindow::describe(FakeVlcWindow::last());
    if (previewFrameSize.isValid())
        lines << QStringLiteral("frame %1x%2")
                     .arg(previewFrameSize.width())
                     .arg(previewFrameSize.height());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void start()
{
    const QByteArray fail = qgetenv("QUILLMERA_FAKEVLC_FAIL");
    FakeVlc::reset(fail == "new"      ? FakeVlc::FailNew
                   : fail == "media"  ? FakeVlc::FailMedia
                   : fail == "player" ? FakeVlc::FailPlayer
                   : fail == "play"   ? FakeVlc::FailPlay
                                      : FakeVlc::NoFailure);
    qAddPostRoutine(writeReport);
    // Polled rather than hooked: the program's boxes are modal loops of their own.
    auto *boxes = new QTimer(qApp);
    QObject::connect(boxes, &QTimer::timeout, answerBoxes);
    boxes->start(200);
    const QString address = qEnvironmentVariable("QUILLMERA_FAKEVLC_SESSION");
    if (!address.isEmpty())
        new Session(address);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
