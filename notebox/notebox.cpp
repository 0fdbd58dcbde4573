// The note box itself: made, painted, its caret blinking, its context menu,
// focus and the events of the widget as a whole.

#include "notebox.h"

#include "desktopcaret.h"
#include "noteboxaccessible.h"
#include "noteboxtext.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleHints>
#include <QTextCharFormat>
#include <algorithm>
#include <cmath>
#include <memory>

namespace notebox {

namespace {

// QMenu shows what follows a tab in its shortcut column. The result is empty when the application
// or the platform hides shortcuts in context menus, and the label then stands alone.
QString ShortcutText(QKeySequence::StandardKey key)
{
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)
        || !QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return {};
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

// Looks labels up in the context of Qt's own text control, so the translations shipped with Qt
// apply; a label has to match Qt's source text exactly, ampersand included.
QString Translated(const char *text)
{
    return QCoreApplication::translate("QWidgetTextControl", text);
}

} // namespace

NoteBox::NoteBox(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_layout(*this)
{
    InstallNoteBoxAccessibility();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // Lets Qt merge waiting key presses, so one key event may carry several characters.
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    m_store.assign(std::u16string_view());
    m_layout.setFont(font());
    m_layout.setPaintDevice(viewport());
    // Without focus no blink runs, and focusInEvent reads the new rate anyway.
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this] {
        if (hasFocus())
            restartBlinking();
    });
    // This may still be the default of 10 s, since DesktopCaret asks the desktop only a second
    // after it is made; the signal connected next brings a later answer.
    m_blinkTimeout = DesktopCaret::instance().blinkTimeout();
    connect(&DesktopCaret::instance(), &DesktopCaret::blinkTimeoutChanged, this,
            &NoteBox::setCaretBlinkTimeout);
    // Started here because setCaretBlinkTimeout may read the elapsed time before the box has ever
    // had focus.
    m_sinceInput.start();
}

NoteBox::~NoteBox() = default;

void NoteBox::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The caret may be scrolled out of sight, so it is brought into view before its rectangle
        // places the menu.
        ensureCursorVisible();
        global = viewport()->mapToGlobal(cursorRect().center());
    }
    QMenu *menu = createStandardContextMenu(event->pos());
    // popup() returns at once, so the menu has to delete itself; otherwise each one would stay a
    // child of the box until the box goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

QMenu *NoteBox::createStandardContextMenu()
{
    return createStandardContextMenu(QPoint());
}

QMenu *NoteBox::createStandardContextMenu(const QPoint &)
{
    auto *menu = new QMenu(this);
    // Adds one entry; `name` becomes the object name by which the action can be found. The menu is
    // the context of the connection, so the slot goes with it.
    auto add
        = [menu](const QString &text, const char *name, const char *icon, bool enabled, auto slot) {
              QAction *action = menu->addAction(text);
              action->setObjectName(QLatin1StringView(name));
              const QIcon themed = QIcon::fromTheme(QLatin1StringView(icon));
              if (!themed.isNull())
                  action->setIcon(themed);
              action->setEnabled(enabled);
              QObject::connect(action, &QAction::triggered, menu, slot);
          };
    const bool selection = hasSelection();
    add(Translated("&Undo") + ShortcutText(QKeySequence::Undo), "edit-undo", "edit-undo",
        isUndoAvailable(), [this] { undo(); });
    add(Translated("&Redo") + ShortcutText(QKeySequence::Redo), "edit-redo", "edit-redo",
        isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add(Translated("Cu&t") + ShortcutText(QKeySequence::Cut), "edit-cut", "edit-cut", selection,
        [this] { cut(); });
    add(Translated("&Copy") + ShortcutText(QKeySequence::Copy), "edit-copy", "edit-copy", selection,
        [this] { copy(); });
    // Has to be the last action added when constLast() below picks it up; an entry put in between
    // would be enabled in its place.
    add(Translated("&Paste") + ShortcutText(QKeySequence::Paste), "edit-paste", "edit-paste", false,
        [this] { paste(); });
    // Another program is asked what it offers, not for its text, and the
    // menu shows at once: Paste turns enabled when text is offered.
    QPointer<QAction> pasteAction = menu->actions().constLast();
    // The answer may come after the menu has closed and been deleted; the QPointer is null by then
    // and the answer is dropped.
    std::shared_ptr<Transfer> question
        = m_transfers->offersText(Selection::Clipboard, [pasteAction](bool text) {
              if (pasteAction)
                  pasteAction->setEnabled(text);
          });
    // The lambda does nothing but hold the shared_ptr, which is released together with the
    // connection when the menu is destroyed.
    if (question) // asked for as long as the menu is there
        connect(menu, &QObject::destroyed, [question] { Q_UNUSED(question); });
    add(Translated("Delete"), "edit-delete", "edit-delete", selection,
        [this] { deleteSelection(); });
    menu->addSeparator();
    add(Translated("Select All") + ShortcutText(QKeySequence::SelectAll), "select-all",
        "edit-select-all", !m_store.empty(), [this] { selectAll(); });
    return menu;
}

void NoteBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlinking();
    viewport()->update();
}

void NoteBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    stopBlinking();
    viewport()->update();
}

// Treats the call as input: the time until blinking ends starts anew, and the caret shows at once
// instead of waiting for the next phase.
void NoteBox::restartBlinking()
{
    m_sinceInput.restart();
    m_blinkTimer.stop();
    m_cursorOn = hasFocus();
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers one phase on and one off, so 1000 ms means a change every 500 ms.
    // Below 2 the half would be 0 and the timer would fire without pause; the caret then simply
    // stays on.
    if (m_cursorOn && flashTime >= 2)
        m_blinkTimer.start(flashTime / 2, this);
    repaintCaret();
}

void NoteBox::stopBlinking()
{
    m_blinkTimer.stop();
    m_cursorOn = false;
    repaintCaret();
}

void NoteBox::setCaretBlinkTimeout(int milliseconds)
{
    // Counted from the last input, not from now: a setting is no input.
    m_blinkTimeout = std::max(0, milliseconds);
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // Only a stopped blink needs a start here; a running one meets the new limit at its next tick
    // in timerEvent. With the last input 12 s ago, a change from 10 s to 20 s blinks for 8 s more,
    // while a change to 11 s does nothing.
    if (hasFocus() && !m_blinkTimer.isActive() && flashTime >= 2
        && (m_blinkTimeout == 0 || m_sinceInput.elapsed() < m_blinkTimeout))
        m_blinkTimer.start(flashTime / 2, this);
}

void NoteBox::setCaretInk(const QColor &ink)
{
    if (ink == m_caretInk)
        return;
    m_caretInk = ink;
    // The ink is not part of what a kept picture is matched by, so old pictures would go on
    // showing the former colour.
    m_blinks.clear();
    repaintCaret();
}

// The caret with some room around it, rounded outwards to whole pixels, or an invalid rectangle
// when there is none. repaintCaret asks for exactly this area and paintEvent knows a blink by it,
// so both have to take it from here.
QRect NoteBox::caretArea() const
{
    const QRectF caret = caretRectF();
    return caret.isValid() ? caret.adjusted(-5, -1, 5, 1).toAlignedRect() : QRect();
}

void NoteBox::repaintCaret()
{
    const QRect area = caretArea();
    if (area.isValid())
        viewport()->update(area);
}

void NoteBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blinkTimer.timerId()) {
        // The limit is checked before the phase changes, so the blink ends with the caret shown,
        // never hidden. A limit of 0 never ends it.
        if (m_blinkTimeout > 0 && m_sinceInput.elapsed() >= m_blinkTimeout) {
            // The desktop's time is up: the caret stays, and nothing more runs.
            m_blinkTimer.stop();
            m_cursorOn = true;
        } else {
            m_cursorOn = !m_cursorOn;
            // With text selected, the style decides whether the caret may show in its lit phase;
            // the dark phase stays dark either way.
            if (hasSelection())
                m_cursorOn = m_cursorOn
                    && style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, nullptr, this);
        }
        repaintCaret();
    } else if (event->timerId() == m_tripleClickTimer.timerId()) {
        // The timer repeats until stopped, so its first tick ends it.
        m_tripleClickTimer.stop();
    } else if (event->timerId() == m_autoScrollTimer.timerId()) {
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        const QRect visible = viewport()->rect();
        if (point.y() < visible.top())
            scrollLines(-1);
        else if (point.y() > visible.bottom())
            scrollLines(1);
        // A pointer held still outside the box sends no moves, so after each scrolled line one is
        // made from its present position, with the left button down as in a drag.
        QMouseEvent move(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::LeftButton,
                         Qt::LeftButton, QGuiApplication::keyboardModifiers());
        mouseMoveEvent(&move);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

bool NoteBox::focusNextPrevChild(bool next)
{
    // False keeps the focus here, and Qt then passes the Tab key on to keyPressEvent.
    if (!m_tabChangesFocus)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void NoteBox::scrollContentsBy(int, int)
{
    // No scroll bars: the box scrolls itself, line by line.
}

void NoteBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The width is brought up to date first, so that the caret is looked for in the layout it will
    // be shown in.
    syncWidth();
    ensureCursorVisible();
}

void NoteBox::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    syncWidth();
    ensureCursorVisible();
}

void NoteBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The full updates here also get rid of kept blink pictures, because paintEvent clears them
    // whenever more than the caret's area is painted. That matters for font and palette, which the
    // pictures are not matched by.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
        m_layout.setFont(font());
        viewport()->update();
        break;
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            m_autoScrollTimer.stop();
        viewport()->update();
        break;
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void NoteBox::paintEvent(QPaintEvent *event)
{
    syncWidth();
    QPainter painter(viewport());
    const QRect blinkArea = caretArea();
    // Anything but a repaint of exactly the caret's area may mean changed content, so the kept
    // pictures are dropped and the area is drawn directly.
    if (!blinkArea.isValid() || event->region() != QRegion(blinkArea)) {
        m_blinks.clear();
        paintArea(painter, event->rect());
        return;
    }
    // A blink, or what looks as one: drawn from what was kept when this
    // very picture was last painted, else painted and kept.
    const Blink blink {
        blinkArea, m_cursor, m_anchor, m_top, m_dropPosition < 0 && m_cursorOn && !isComposing(),
        hasFocus()};
    // A drop mark or a composition can change without any compared value changing, so such
    // pictures are neither kept nor reused.
    const bool plain = m_dropPosition < 0 && !isComposing();
    for (const auto &[kept, picture] : m_blinks)
        if (plain && kept == blink) {
            painter.drawPixmap(blinkArea.topLeft(), picture);
            return;
        }
    if (!plain) {
        m_blinks.clear();
        paintArea(painter, blinkArea);
        return;
    }
    const qreal ratio = viewport()->devicePixelRatioF();
    // Sized in device pixels but drawn to in logical ones: an area of 11 by 20 at ratio 2 gets 22
    // by 40 pixels and stays sharp.
    QPixmap picture(blinkArea.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and paintArea does not fill the background, which Qt
    // does only for the viewport itself.
    picture.fill(viewport()->palette().color(viewport()->backgroundRole()));
    {
        // The block ends this painter before the picture is drawn and stored, as a pixmap should
        // not be used while it is still painted on.
        QPainter offscreen(&picture);
        // Moves the caret's area to the picture's corner: for an area at 40, 60 everything shifts
        // by -40, -60.
        offscreen.translate(-blinkArea.topLeft());
        paintArea(offscreen, blinkArea);
    }
    painter.drawPixmap(blinkArea.topLeft(), picture);
    // Two pictures are enough for a blink, one with the caret and one without; a third pushes out
    // the oldest.
    if (m_blinks.size() >= 2)
        m_blinks.erase(m_blinks.begin());
    m_blinks.emplace_back(blink, std::move(picture));
}

void NoteBox::paintArea(QPainter &painter, const QRect &paintArea)
{
    // Added to the right limit below, which leaves room for a caret at the end of a full line: a
    // width of 300, a margin of 4 and a caret of 1 give 297.
    const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    QRect area = paintArea;
    // The right margin stays clear of selections.
    area.setRight(
        std::min(area.right(), viewport()->width() - int(m_layout.margin()) + caretWidth));
    painter.setClipRect(area);
    painter.setPen(palette().text().color());

    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    // The anchor may lie on either side of the cursor, depending on which way the text was
    // selected.
    const Pos selectionStart = std::min(m_cursor, m_anchor);
    const Pos selectionEnd = std::max(m_cursor, m_anchor);
    // While a drop position is set, its mark takes the place of the caret, so its block is the one
    // to look for.
    const Pos caretBlock = blockOf(m_dropPosition >= 0 ? m_dropPosition : m_cursor);

    // Paired with paintFinished() after the loop, which is why the loop is left with break and not
    // with return.
    m_layout.paintStarted();
    Line line = topLine();
    qreal y = topMargin();
    // A line above the top one may reach into the box by a pixel.
    if (Line above = line; y > 0 && line != Line {} && previousLine(above)) {
        y -= lineHeight(above);
        line = above;
    }
    while (y <= area.bottom()) {
        const Pos block = line.paragraph;
        const Pos start = blockStart(block);
        QList<QTextLayout::FormatRange> selections;
        if (selectionEnd > selectionStart) {
            // Within the block: a selection of megabytes is no range of an int.
            const Pos length = blockLength(block);
            // The clamp leaves one place beyond either end, so a selection running past the block
            // covers its line end too. For a block at 100 of length 10, selecting 105 to 300 gives
            // 5 to 11. One that starts after the block gives 11 and is left out, as is one that
            // ends at 100, where `to` is 0.
            const Pos from = std::clamp<Pos>(selectionStart - start, -1, length + 1);
            const Pos to = std::clamp<Pos>(selectionEnd - start, -1, length + 1);
            if (from <= length && to > 0)
                selections.append({int(from), int(to - from), selected});
        }
        // Stays -1 where no caret is to be drawn. A drop mark shows whatever the blink phase,
        // while a caret during composition also needs m_preeditCursorShown.
        Pos caret = -1;
        if (block == caretBlock) {
            if (m_dropPosition >= 0)
                caret = m_dropPosition - start;
            else if (m_cursorOn && (!isComposing() || m_preeditCursorShown))
                caret = shownCaret();
        }
        const qreal bottom = m_layout.draw(&painter, block, line.line, y, area, selections, caret,
                                           caretWidth, m_caretInk);
        // Tested before nextBlock(), since the last block has none after it.
        if (bottom > area.bottom() || isLastBlock(block))
            break;
        line = {nextBlock(block), 0};
        y = bottom;
    }
    m_layout.paintFinished();
}

} // namespace notebox
