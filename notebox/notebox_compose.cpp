// The note box with an input method: compositions shown, committed and
// ended, and what the input method may ask of the text around the caret.

#include "notebox.h"
#include "noteboxtext.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QTextCharFormat>
#include <algorithm>

namespace notebox {

namespace {

// Units of surrounding text an input method sees at most on each side of the
// caret in a long paragraph; a short one it sees whole.
constexpr NoteBox::Pos SurroundingReach = 1024;

} // namespace

void NoteBox::finishComposing()
{
    if (!isComposing())
        return;
    const QString composed = m_preedit;
    if (QApplication::focusWidget() == this) {
        // The input method ends it its own way: IBus's plugin commits the
        // text shown on a commit, fcitx5's commits its own text at once on
        // the reset that follows. Whatever either sends within these calls
        // once the composition has ended is a copy of it.
        m_finishing = true;
        m_endedComposition.clear();
        QGuiApplication::inputMethod()->commit();
        if (isComposing())
            QGuiApplication::inputMethod()->reset();
        m_finishing = false;
        if (!isComposing())
            return;
    }
    // The input method dropped it: the text as shown is what was typed.
    const Pos block = blockOf(m_cursor);
    const Pos caret = m_cursor - blockStart(block);
    m_preedit.clear();
    m_preeditFormats.clear();
    m_layout.paragraphChanged(block, caret);
    edit(m_cursor, m_cursor, NormalizedLineEnds(composed), Step::Typing);
    m_endedComposition = composed;
}

void NoteBox::inputMethodEvent(QInputMethodEvent *event)
{
    const bool gettingInput = !event->commitString().isEmpty()
        || event->preeditString() != m_preedit || event->replacementLength() > 0;
    if (!gettingInput && event->attributes().isEmpty()) {
        event->ignore();
        return;
    }
    m_sinceInput.restart();
    if (m_finishing && !isComposing()) {
        event->accept(); // the composition being ended has ended: a copy of it
        return;
    }
    if (gettingInput && !m_endedComposition.isEmpty()) {
        // Text of its own, or a new composition, comes after the engine's
        // copy of the ended one, if it sends one.
        const bool copy = event->commitString() == m_endedComposition
            && event->preeditString().isEmpty() && event->replacementLength() == 0;
        m_endedComposition.clear();
        if (copy) {
            event->accept();
            return;
        }
    }
    // The old composition leaves the layout first; the new one comes after the edit.
    const Pos oldComposed = m_preedit.size();
    if (gettingInput && oldComposed > 0) {
        const Pos block = blockOf(m_cursor);
        const Pos caret = m_cursor - blockStart(block);
        m_preedit.clear();
        m_layout.paragraphChanged(block, caret);
    }
    if (gettingInput)
        deleteSelection();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        const Pos from = std::clamp<Pos>(m_cursor + event->replacementStart(), 0, m_store.size());
        const Pos to = std::clamp<Pos>(from + event->replacementLength(), from, m_store.size());
        const QString commit = NormalizedLineEnds(event->commitString());
        edit(from, to, commit, to == from ? Step::Typing : Step::Other);
    }
    const Pos paragraph = m_store.paragraphOf(m_cursor);
    const Pos start = m_store.paragraphStart(paragraph);
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type != QInputMethodEvent::Selection)
            continue;
        const Pos anchor = std::clamp<Pos>(start + attribute.start, 0, m_store.size());
        const Pos oldCursor = m_cursor;
        const Pos oldAnchor = m_anchor;
        m_anchor = anchor;
        m_cursor = std::clamp<Pos>(anchor + attribute.length, 0, m_store.size());
        caretMoved(oldCursor, oldAnchor);
    }
    if (gettingInput)
        m_preedit = event->preeditString();
    if (m_finishing && !isComposing())
        m_endedComposition = event->commitString(); // what the engine may send again
    m_preeditCursor = int(m_preedit.size());
    m_preeditCursorShown = true;
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = attribute.start;
            m_preeditCursorShown = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format
                = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                m_preeditFormats.append({attribute.start, attribute.length, format});
        }
    }
    const Pos block = blockOf(m_cursor);
    m_layout.paragraphChanged(block, m_cursor - blockStart(block));
    viewport()->update();
    ensureCursorVisible();
    restartBlinking();
    updateMicroFocus();
}

static std::pair<NoteBox::Pos, NoteBox::Pos> SurroundingRange(const notebox::TextStore &store,
                                                              NoteBox::Pos cursor)
{
    const NoteBox::Pos paragraph = store.paragraphOf(cursor);
    NoteBox::Pos from = store.paragraphStart(paragraph);
    NoteBox::Pos to = store.paragraphEnd(paragraph);
    if (to - from > notebox::NoteLayout::LongParagraph) {
        from = std::max(from, cursor - SurroundingReach);
        to = std::min(to, cursor + SurroundingReach);
    }
    return {from, to};
}

QVariant NoteBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImHints:
    case Qt::ImInputItemClipRectangle:
        return QWidget::inputMethodQuery(query);
    case Qt::ImReadOnly:
        return false;
    case Qt::ImCursorRectangle:
        return QRectF(cursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle:
        return QRectF(characterRect(m_anchor).translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return QVariant(qlonglong(m_cursor - SurroundingRange(m_store, m_cursor).first));
    case Qt::ImAnchorPosition: {
        const auto [from, to] = SurroundingRange(m_store, m_cursor);
        return QVariant(qlonglong(std::clamp(m_anchor, from, to) - from));
    }
    case Qt::ImSurroundingText: {
        const auto [from, to] = SurroundingRange(m_store, m_cursor);
        return textRange(from, to);
    }
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImAbsolutePosition:
        return QVariant(qlonglong(m_cursor));
    case Qt::ImTextBeforeCursor:
        return textRange(m_cursor - SurroundingReach, m_cursor);
    case Qt::ImTextAfterCursor:
        return textRange(m_cursor, m_cursor + SurroundingReach);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace notebox
