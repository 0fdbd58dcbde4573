#include "keyguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>

namespace forms {

namespace {

// Keys that move the caret, the focus or the page, and change nothing.
bool OnlyMoves(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock; // modifiers and locks
    }
}

// The user's own ways of moving the focus. Any other reason (a window shown,
// hidden or activated, a control disabled) moved it by itself.
bool MovedByTheUser(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return true;
    default:
        return false;
    }
}

class KeyGuard final : public QObject
{
public:
    explicit KeyGuard(QObject *parent)
        : QObject(parent)
    {
        m_clock.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Keys are on their way when one went down or up that recently.
            if (!MovedByTheUser(static_cast<QFocusEvent *>(event)->reason())
                && m_clock.elapsed() - m_lastKey < BurstGapMs)
                m_guarding = true;
            break;
        case QEvent::MouseButtonPress:
            // A click is aimed: it ends the burst.
            m_guarding = false;
            m_lastKey = -BurstGapMs;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // A key typed goes to its window first, then on to the focused
            // control: one look, at the window. (A key that a program sends
            // straight to a control, as tests do, is not looked at.)
            if (watched->isWindowType())
                return drops(*static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool drops(const QKeyEvent &key)
    {
        // By the application's own clock: Qt 6.4 gives key events no time of
        // the window system's. A held key counts by its releases too: the X
        // server repeats it as releases and presses, and the first repeat
        // comes after more than a pause.
        const qint64 now = m_clock.elapsed();
        if (key.type() == QEvent::KeyPress && now - m_lastKey >= BurstGapMs)
            m_guarding = false;
        m_lastKey = now;
        return key.type() == QEvent::KeyPress && m_guarding && !OnlyMoves(key.key());
    }

    QElapsedTimer m_clock;
    bool m_guarding = false;
    qint64 m_lastKey = -BurstGapMs; // the last key down or up
};

} // namespace

void InstallKeyGuard()
{
    static QPointer<KeyGuard> guard;
    if (guard)
        return;
    guard = new KeyGuard(qApp);
    qApp->installEventFilter(guard);
}

} // namespace forms
