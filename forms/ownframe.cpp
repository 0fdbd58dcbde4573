/*
 * Decides once whether windows must frame themselves, gives the margins such a frame takes, and
 * draws and works its title bar. Painting reads the caption from the window each time, and an
 * event filter on that window asks for a repaint when the caption changes. One function places the
 * buttons for both painting and hit testing, so what is drawn is what can be clicked. A press on a
 * button only remembers it, and the release acts.
 */
#include "ownframe.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWaylandClientExtension>
#include <QWindow>
#include <wayland-util.h>

namespace forms {

namespace {

// Whether the compositor offers to frame windows itself: it announces the
// decoration manager of xdg-decoration, as sway and KDE's do, and Qt asks it
// for a frame. Only the announcement is looked at; nothing is bound.
class ServerSideFrames final : public QWaylandClientExtension
{
public:
    ServerSideFrames()
        : QWaylandClientExtension(1)
    {
        initialize(); // the globals the compositor announced at the start
    }

    const wl_interface *extensionInterface() const override
    {
        // The name is what gets matched; the empty request and event tables suffice because bind()
        // creates no object to use them.
        static const wl_interface manager
            = {"zxdg_decoration_manager_v1", 1, 0, nullptr, 0, nullptr};
        return &manager;
    }
    void bind(wl_registry *, int, int) override { }
};

constexpr int Border = 1;

QAccessibleInterface *AccessibleTitleBar(const QString &className, QObject *object)
{
    // The name match makes the downcast valid; null for other classes leaves them to Qt's
    // remaining factories.
    if (className == QLatin1StringView(TitleBar::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<TitleBar *>(object), QAccessible::TitleBar);
    return nullptr;
}

} // namespace

bool DrawsOwnFrames()
{
    // The first call fixes the answer for the whole run, so the QGuiApplication must exist by
    // then.
    static const bool own = [] {
        if (!QGuiApplication::platformName().startsWith(QLatin1StringView("wayland")))
            return false;
        // Asked for no frames at all, Qt draws none: nor do the windows.
        if (qEnvironmentVariableIntValue("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
            return false;
        return !ServerSideFrames().isActive();
    }();
    return own;
}

QMargins OwnFrameMargins(const QFont &font)
{
    // A font 15 pixels high gives a 27 pixel title and a top margin of 28.
    const int title = QFontMetrics(font).height() + 12;
    return QMargins(Border, Border + title, Border, Border);
}

TitleBar::TitleBar(QWidget *window, bool minimize)
    : QWidget(window)
    , m_minimize(minimize)
{
    // The static makes only the first title bar install the factory, not one per window.
    static const bool accessibleRole = (QAccessible::installFactory(AccessibleTitleBar), true);
    Q_UNUSED(accessibleRole);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(window->windowTitle());
    window->installEventFilter(this); // its caption and activation
}

bool TitleBar::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange) {
        setAccessibleName(window()->windowTitle());
        update();
    }
    // The window still has to handle the event itself.
    return false;
}

void TitleBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

QRect TitleBar::buttonRect(Button button) const
{
    // In a bar 200 wide and 27 high the side is 19: close covers x 177 to 195, minimize 154 to
    // 172, with a gap of 4.
    const int side = height() - 8;
    const int right = width() - 4 - (button == Button::Minimize ? side + 4 : 0);
    return QRect(right - side, 4, side, side);
}

TitleBar::Button TitleBar::buttonAt(const QPoint &point) const
{
    if (buttonRect(Button::Close).contains(point))
        return Button::Close;
    if (m_minimize && buttonRect(Button::Minimize).contains(point))
        return Button::Minimize;
    return Button::None;
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette::ColorGroup group
        = window()->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    painter.fillRect(rect(), palette().color(group, QPalette::Button));
    // An inactive window's caption paler, still readable.
    QColor ink = palette().color(group, QPalette::ButtonText);
    if (!window()->isActiveWindow()) {
        const QColor back = palette().color(group, QPalette::Button);
        ink = QColor((ink.red() + back.red()) / 2, (ink.green() + back.green()) / 2,
                     (ink.blue() + back.blue()) / 2);
    }
    // The caption in the middle of the bar, else where it fits whole beside
    // the buttons.
    const int buttons = width() - buttonRect(m_minimize ? Button::Minimize : Button::Close).left();
    QFont font = this->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ink);
    const int textWidth = QFontMetrics(font).horizontalAdvance(window()->windowTitle());
    QRect caption(0, 0, width(), height());
    // With both buttons taking 46 of 200 pixels, a 90 pixel caption stays centred (55 is not below
    // 50), while one of 120 starts at 30 and ends 4 pixels before the buttons. A shifted caption
    // starts at 6 or more, so a left edge of 0 below still means centred.
    if ((width() - textWidth) / 2 < buttons + 4)
        caption.setLeft(std::max(6, width() - buttons - 4 - textWidth));
    painter.drawText(caption,
                     Qt::AlignVCenter | (caption.left() == 0 ? Qt::AlignHCenter : Qt::AlignLeft),
                     window()->windowTitle());

    QPen pen(ink, 1.5);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF close = QRectF(buttonRect(Button::Close)).adjusted(5, 5, -5, -5);
    painter.drawLine(close.topLeft(), close.bottomRight());
    painter.drawLine(close.bottomLeft(), close.topRight());
    if (m_minimize) {
        const QRectF minimize = QRectF(buttonRect(Button::Minimize)).adjusted(5, 5, -5, -5);
        painter.drawLine(minimize.bottomLeft(), minimize.bottomRight());
    }
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = buttonAt(event->position().toPoint());
    if (m_pressed == Button::None && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared on every release, so no press outlives it; sliding off the button before letting go
    // cancels the click.
    const Button pressed = m_pressed;
    m_pressed = Button::None;
    if (event->button() != Qt::LeftButton || pressed != buttonAt(event->position().toPoint()))
        return;
    if (pressed == Button::Close)
        window()->close();
    else if (pressed == Button::Minimize)
        window()->showMinimized();
}

} // namespace forms
