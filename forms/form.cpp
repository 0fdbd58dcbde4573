// Form, a window built from its layout: its frame, place and size at the
// layout's scale, its controls and their tab order, the colours that read on
// the desktop's palette, the keys it sees first, and its place on the screen
// as the window manager frames it.

#include "contrast.h"
#include "controls.h"
#include "forms.h"
#include "keyguard.h"
#include "notebox.h"
#include "ownframe.h"
#include "placement.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace forms {

namespace {

bool IsArrow(int qtKey)
{
    return qtKey == Qt::Key_Left || qtKey == Qt::Key_Right || qtKey == Qt::Key_Up
        || qtKey == Qt::Key_Down;
}

Qt::WindowFlags FlagsFor(Frame frame)
{
    // A frame of the window's own has its buttons; Qt would take any hint
    // of a button for a frame of the platform's.
    const Qt::WindowFlags common = DrawsOwnFrames() ? Qt::WindowFlags(Qt::FramelessWindowHint)
                                                    : Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    switch (frame) {
    case Frame::FixedSingle:
        return Qt::Window | common | Qt::WindowMinimizeButtonHint;
    case Frame::FixedDialog:
        return Qt::Dialog | common;
    }
    return Qt::Window | common;
}

// Screen readers know a window, a dialog and a text by their roles; a plain
// widget would be a "filler" to them, a piece of layout they pass over.
QAccessibleInterface *AccessibleForm(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(Form::staticMetaObject.className())) {
        auto *form = static_cast<Form *>(object);
        return new QAccessibleWidget(
            form, form->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
    }
    // An indicator box tells in its name what its colour shows.
    if (className == QLatin1StringView(ColourBox::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<ColourBox *>(object), QAccessible::StaticText);
    return nullptr;
}

// The window manager's frame around the window of the program framed last.
QMargins LastFrameSeen;

} // namespace

Form::Form(const FormSpec &layout, std::span<const ControlSpec> controls)
    : QWidget(nullptr, FlagsFor(layout.frame))
    , m_keysFirst(layout.keysFirst)
{
    static const bool accessibleRoles = (QAccessible::installFactory(AccessibleForm), true);
    Q_UNUSED(accessibleRoles);
    setObjectName(QLatin1StringView(layout.name));
    setWindowTitle(QString::fromUtf8(layout.caption));
    m_frameLook.setInterval(50);
    connect(&m_frameLook, &QTimer::timeout, this, [this] {
        if (++m_frameLooks >= 20 || !isVisible())
            m_frameLook.stop();
        if (isVisible())
            learnFrame();
    });
    // The layout's named point sizes grow with it, but for what a larger dpi
    // of the screen already makes them on it.
    const double dpi = ScreenFor(layout.clientArea.pixels())->logicalDotsPerInchY();
    m_scale = LayoutScale(font(), dpi);
    const double fontScale = m_scale * 96 / dpi;
    m_place = layout.clientArea.pixels(m_scale);
    if (DrawsOwnFrames()) {
        m_ownFrame = OwnFrameMargins(font());
        m_place = m_place.marginsAdded(m_ownFrame);
    }
    setFixedSize(m_place.size());
    setGeometry(m_place);

    std::vector<std::pair<int, QWidget *>> tabOrder;
    std::vector<QWidget *> drawnOnTheForm;
    for (const ControlSpec &control : controls) {
        QWidget *widget = CreateControl(control, this, m_scale, fontScale,
                                        QPoint(m_ownFrame.left(), m_ownFrame.top()));
        if (TakesFocus(control))
            tabOrder.emplace_back(control.tabIndex, widget);
        if (control.kind == ControlKind::Label || control.kind == ControlKind::Image)
            drawnOnTheForm.push_back(widget);
        const bool coloured
            = control.kind == ControlKind::TextBox || control.kind == ControlKind::Label;
        if (coloured
            && (control.backColour != DefaultColour || control.foreColour != DefaultColour)) {
            m_colours.push_back({widget, control.kind, control.backColour, control.foreColour,
                                 control.transparent});
            widget->installEventFilter(this);
        }
    }
    // Labels and images are drawn on the form itself, beneath the other
    // controls: where they overlap a box or button, its frame stays whole.
    for (auto it = drawnOnTheForm.rbegin(); it != drawnOnTheForm.rend(); ++it)
        (*it)->lower();
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    if (!tabOrder.empty()) {
        m_firstControl = tabOrder.front().second;
        m_firstControl->setFocus();
    }
    if (!m_ownFrame.isNull()) {
        auto *titleBar = new TitleBar(this, layout.frame == Frame::FixedSingle);
        titleBar->setGeometry(m_ownFrame.left(), m_ownFrame.left(),
                              width() - m_ownFrame.left() - m_ownFrame.right(),
                              m_ownFrame.top() - m_ownFrame.left());
    }
    applyColours();
    InstallKeyGuard();

    // A window that sees keys first sees them through every control; every
    // window sees the arrow keys on its buttons.
    if (m_keysFirst)
        installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>()) {
        if (m_keysFirst || qobject_cast<QAbstractButton *>(child))
            child->installEventFilter(this);
    }
}

bool Form::KeyDown(int)
{
    return false;
}

void Form::keyPressEvent(QKeyEvent *event)
{
    // A dialog closes on Escape, as every desktop dialog does; the key
    // reaches the window when the focused control has no use for it.
    if (windowType() == Qt::Dialog && event->key() == Qt::Key_Escape
        && event->modifiers() == Qt::NoModifier) {
        HideForm(*this);
        return;
    }
    QWidget::keyPressEvent(event);
}

// The colours a layout leaves to the desktop's palette are the palette's
// where they read on the layout's own, else others that do (contrast.h).
void Form::applyColours()
{
    auto named
        = [](Colour colour) { return colour == DefaultColour ? QColor() : ToQColor(colour); };
    QList<QColor> onTheWindow;
    for (const NamedColours &control : m_colours)
        if (control.kind == ControlKind::Label && control.transparent
            && control.fore != DefaultColour)
            onTheWindow.append(ToQColor(control.fore));
    setPalette(WindowColours(QApplication::palette(this), onTheWindow));

    for (const NamedColours &control : m_colours) {
        const QPalette desktop = QApplication::palette(control.control);
        const QPalette roles = control.kind == ControlKind::TextBox
            ? TextBoxColours(desktop, named(control.back), named(control.fore))
            : LabelColours(desktop, palette(), named(control.back), named(control.fore),
                           !control.transparent);
        control.control->setPalette(roles);
        // A text box paints its background from its viewport, which a
        // desktop's change of palette can leave with the old one of its own.
        if (auto *box = qobject_cast<QAbstractScrollArea *>(control.control))
            box->viewport()->setPalette(roles);
        // The caret shows where the box has the focus.
        if (auto *box = qobject_cast<notebox::NoteBox *>(control.control))
            box->setCaretInk(CaretInk(box->palette().color(QPalette::Active, QPalette::Base),
                                      box->palette().color(QPalette::Active, QPalette::Highlight)));
    }
}

bool Form::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
        applyColours(); // the desktop's palette changed: a switch to dark, say
        break;
    case QEvent::Move:
        // Some window managers put a withdrawn window where its frame's corner
        // was, and manage it there when it is shown again straight away: until
        // it is on the screen, it goes back to its place.
        if (m_returning) {
            if (windowHandle()->isExposed())
                m_returning = false;
            else if (geometry().topLeft() != m_placedAt)
                setGeometry(QRect(m_placedAt, size()));
        }
        break;
    case QEvent::WindowActivate:
        m_returning = false;
        learnFrame();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool Form::eventFilter(QObject *watched, QEvent *event)
{
    // A control can get its own palette change, when only its kind's changed.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // A key event that the focused control leaves travels on to its
        // parents; only its first delivery, to the focused control, is the
        // key-down.
        QWidget *focus = QApplication::focusWidget();
        if (m_keysFirst && watched == (focus ? focus : this) && KeyDown(VirtualKey(key)))
            return true;
        // The arrows are no way from button to button (Tab is): a button
        // keeps the focus, so that the next Space presses the button the user
        // sees focused. In the main window Left and Right turn the page.
        if (IsArrow(key) && qobject_cast<QAbstractButton *>(watched))
            return true;
    }
    return false; // the focused control handles the key as well
}

void Form::focusFirstControl(const QWidget *instead)
{
    if (m_firstControl && m_firstControl != instead && m_firstControl->isEnabled())
        m_firstControl->setFocus(Qt::OtherFocusReason);
}

void Form::paintEvent(QPaintEvent *event)
{
    if (!m_ownFrame.isNull()) {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    QWidget::paintEvent(event);
}

void Form::showEvent(QShowEvent *event)
{
    // Sent before the window is mapped: it is placed first.
    if (!event->spontaneous()) {
        place();
        m_returning = m_shownBefore;
        m_shownBefore = true;
    }
    QWidget::showEvent(event);
}

void Form::hideEvent(QHideEvent *event)
{
    // Shown again, the window comes back where it was, wherever the window
    // manager leaves a withdrawn window (some put its frame's corner there).
    if (!event->spontaneous())
        m_place = geometry();
    QWidget::hideEvent(event);
}

// The frame of this window as last seen, else of whichever window of the
// program was framed last: the window manager frames them alike.
QMargins Form::frame() const
{
    return m_frame.isNull() ? LastFrameSeen : m_frame;
}

// Shown and active, the window has its frame, and one placed before the frame
// was known is placed again with it. Under load Qt may learn of the frame
// only a moment after the window became active, or tell an unframed size for
// a moment: a frame with a side below zero is none, and a window placed
// without one looks again for a second.
void Form::learnFrame()
{
    const QWindow *window = windowHandle();
    const QMargins now = window ? window->frameMargins() : QMargins();
    const bool known = !now.isNull() && now.left() >= 0 && now.top() >= 0 && now.right() >= 0
        && now.bottom() >= 0;
    if (known) {
        m_frame = now;
        LastFrameSeen = now;
    }
    if (known || !m_placedWithoutFrame) {
        m_frameLook.stop();
        if (m_placedWithoutFrame) {
            m_placedWithoutFrame = false;
            place();
        }
    } else if (!m_frameLook.isActive()) {
        m_frameLooks = 0;
        m_frameLook.start();
    }
}

void Form::renew()
{
    destroy();
}

void Form::keepOnScreen()
{
    m_place = geometry();
    place();
}

void Form::place()
{
    const QMargins margins = frame();
    m_placedWithoutFrame = margins.isNull();
    QScreen *screen = ScreenFor(m_place);
    QRect available = screen->availableGeometry();
    // At a scale of a fraction (1.5) the screen's edges and the frame fall
    // between logical pixels: a window is kept a logical pixel from the edge,
    // or moved to it, it could end a pixel or two past it.
    const qreal ratio = screen->devicePixelRatio();
    if (ratio != std::floor(ratio))
        available.adjust(1, 1, -1, -1);
    m_placedAt = FitOnScreen(m_place, margins, available);
    if (m_placedAt != geometry().topLeft())
        setGeometry(QRect(m_placedAt, m_place.size()));
}

int VirtualKey(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same numbers: 'A' is 65, '0' is 48
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

FormHandle::FormHandle(std::function<std::unique_ptr<Form>()> create)
    : m_create(std::move(create))
{ }

FormHandle::~FormHandle() = default;

Form &FormHandle::get()
{
    if (!m_form)
        m_form = m_create();
    return *m_form;
}

} // namespace forms
