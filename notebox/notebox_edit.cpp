// The note box's editing: the text set and read, edits and how they are
// reported, undo and redo, the clipboard, the selection and the caret.

#include "notebox.h"
#include "noteboxtext.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace notebox {

QString NormalizedLineEnds(QString text)
{
    const auto needsWork = [](QChar c) {
        return c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    if (std::none_of(text.cbegin(), text.cend(), needsWork))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the '\n' follows
        result += needsWork(c) ? QChar(u'\n') : c;
    }
    return result;
}

void NoteBox::setPlainText(const QString &text)
{
    const QString normalized = NormalizedLineEnds(text);
    const Pos oldLength = m_store.size();
    m_store.assign(View(normalized));
    textReset(oldLength);
}

void NoteBox::setNote(const NoteText &text)
{
    if (!text.onlyNewlines()) {
        QString units(qsizetype(text.size()), Qt::Uninitialized);
        text.read(0, text.size(), reinterpret_cast<char16_t *>(units.data()));
        setPlainText(units);
        return;
    }
    const Pos oldLength = m_store.size();
    m_store.assign(text);
    textReset(oldLength);
}

void NoteBox::textReset(Pos oldLength)
{
    // A composition does not move with the text: it ends where it is. Its
    // text was finished before the page changed, if it was to be kept.
    if (isComposing()) {
        m_endedComposition = m_preedit;
        m_preedit.clear();
        m_preeditFormats.clear();
        if (hasFocus())
            QGuiApplication::inputMethod()->reset();
    }
    syncWidth();
    m_layout.clear();
    m_history.clear();
    m_cursor = m_anchor = 0;
    m_x = -1;
    m_top = {};
    m_topY = m_layout.margin();
    m_primaryAnchor = m_primaryCursor = -1;
    m_blinks.clear();
    viewport()->update();
    if (QAccessible::isActive()) {
        if (oldLength == 0) {
            QAccessibleTextInsertEvent inserted(this, 0, toPlainText());
            QAccessible::updateAccessibility(&inserted);
        } else {
            QAccessibleTextUpdateEvent updated(this, 0, QString(oldLength, u' '), toPlainText());
            QAccessible::updateAccessibility(&updated);
        }
    }
    Q_EMIT textChanged();
    Q_EMIT cursorPositionChanged();
    restartBlinking();
    updateMicroFocus();
}

QString NoteBox::toPlainText() const
{
    return textRange(0, m_store.size());
}

QString NoteBox::textRange(Pos from, Pos to) const
{
    from = std::clamp<Pos>(from, 0, m_store.size());
    to = std::clamp<Pos>(to, from, m_store.size());
    QString text(to - from, Qt::Uninitialized);
    m_store.read(from, to, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QString NoteBox::selectedText() const
{
    return textRange(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor));
}

void NoteBox::insertPlainText(const QString &text)
{
    finishComposing();
    edit(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), NormalizedLineEnds(text),
         Step::Other);
}

void NoteBox::replaceText(Pos from, Pos to, const QString &text)
{
    finishComposing();
    from = std::clamp<Pos>(from, 0, m_store.size());
    to = std::clamp<Pos>(to, from, m_store.size());
    edit(from, to, NormalizedLineEnds(text), Step::Other);
}

void NoteBox::edit(Pos from, Pos to, const QString &text, Step step, Pos caretAfter)
{
    change(from, to, View(text), nullptr, step, caretAfter);
}

void NoteBox::change(Pos from, Pos to, std::u16string_view units, const NoteText *note, Step step,
                     Pos caretAfter)
{
    const Pos insertedLength = note ? Pos(note->size()) : Pos(units.size());
    if (from == to && insertedLength == 0)
        return;
    // All that needs memory first, while nothing has changed: what the edit
    // removes (shared, not copied), its place in the history, the lines it
    // starts on. Then the text, which changes whole or not at all.
    const Pos oldCursor = m_cursor;
    const Pos oldAnchor = m_anchor;
    const Pos paragraph = m_store.paragraphOf(from);
    const Pos start = m_store.paragraphStart(paragraph);
    NoteText removed = m_store.slice(from, to);
    const Pos removedBreaks = m_store.paragraphOf(to) - paragraph;
    const Pos insertedBreaks
        = note ? BreakCount(*note) : Pos(std::count(units.begin(), units.end(), u'\n'));
    // What the edit repaints: from its line down, or, when the paragraph
    // keeps its lines, that paragraph alone, as Qt's boxes do.
    syncWidth();
    const Line editedLine = lineOf(from);
    const std::optional<qreal> editedTop = lineTop(editedLine);
    const qreal editedY = m_layout.line(paragraph, editedLine.line).y;
    const Pos linesBefore = m_layout.laidOutLines(paragraph);

    std::optional<EditHistory::Pending> recorded;
    if (step != Step::Undo && step != Step::Redo) {
        Edit done;
        switch (step) {
        case Step::Typing:
            done.kind = insertedBreaks == 0 ? Edit::Kind::Typing : Edit::Kind::Other;
            break;
        case Step::Backspace:
            done.kind = Edit::Kind::DeleteBackward;
            break;
        case Step::Delete:
            done.kind = Edit::Kind::DeleteForward;
            break;
        default:
            done.kind = Edit::Kind::Other;
            break;
        }
        done.position = from;
        done.removed = removed;
        done.insertedLength = insertedLength;
        done.anchorBefore = oldAnchor;
        done.cursorBefore = oldCursor;
        recorded = m_history.prepare(std::move(done));
    }

    if (note)
        m_store.replace(from, to - from, *note);
    else
        m_store.replace(from, to - from, units);

    // The text has changed: nothing below fails.
    m_layout.textChanged(paragraph, from - start, removedBreaks, insertedBreaks);
    if (m_top.paragraph > paragraph + removedBreaks)
        m_top.paragraph += insertedBreaks - removedBreaks;
    else if (m_top.paragraph > paragraph)
        m_top = {paragraph, 0};
    if (recorded) {
        m_history.record(std::move(*recorded));
    } else if (step == Step::Undo) {
        // Redo puts back what undo took, from the same buffers.
        m_history.stepBack()->inserted = removed;
    } else {
        m_history.stepForward()->inserted = NoteText();
    }

    m_cursor = m_anchor = caretAfter >= 0 ? caretAfter : from + insertedLength;
    m_x = -1;
    reportEdit(from, removed, insertedLength);
    try {
        const Line topBefore = m_top;
        ensureCursorVisible();
        if (m_top != topBefore || !editedTop) {
            viewport()->update();
        } else {
            const int width = viewport()->width();
            const int top = int(std::floor(*editedTop)) - 1;
            if (removedBreaks == 0 && insertedBreaks == 0 && linesBefore >= 0
                && m_store.paragraphLength(paragraph) < notebox::NoteLayout::LongParagraph
                && m_layout.lastLine(paragraph) + 1 == linesBefore) {
                const qreal bottom = *editedTop - editedY + m_layout.height(paragraph);
                viewport()->update(QRect(0, top, width, int(std::ceil(bottom)) - top + 1));
            } else {
                viewport()->update(QRect(0, top, width, viewport()->height() - top));
            }
        }
    } catch (const std::bad_alloc &) {
        // The lines are laid out again when there is memory for them.
        m_layout.clear();
        viewport()->update();
    }
    if (m_cursor != oldCursor)
        caretMoved(oldCursor, oldAnchor);
    else if (oldAnchor != oldCursor)
        Q_EMIT selectionChanged();
    restartBlinking();
    updateMicroFocus();
}

void NoteBox::reportEdit(Pos from, const NoteText &removed, Pos insertedLength)
{
    m_blinks.clear(); // what was kept for blinks may show the old text
    if (QAccessible::isActive()) {
        // A screen reader is told the texts themselves, when there is memory for them.
        try {
            QString before(qsizetype(removed.size()), Qt::Uninitialized);
            removed.read(0, removed.size(), reinterpret_cast<char16_t *>(before.data()));
            const QString inserted = textRange(from, from + insertedLength);
            if (before.isEmpty()) {
                QAccessibleTextInsertEvent event(this, int(from), inserted);
                QAccessible::updateAccessibility(&event);
            } else if (inserted.isEmpty()) {
                QAccessibleTextRemoveEvent event(this, int(from), before);
                QAccessible::updateAccessibility(&event);
            } else {
                QAccessibleTextUpdateEvent event(this, int(from), before, inserted);
                QAccessible::updateAccessibility(&event);
            }
        } catch (const std::bad_alloc &) { }
    }
    Q_EMIT textChanged();
}

void NoteBox::deleteSelection()
{
    if (hasSelection())
        edit(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), QString(), Step::Other);
}

// Backspace takes the selection, or one character back: a code point, a
// pair of surrogates together, and of a letter with marks its last mark, as
// in Qt's boxes.
void NoteBox::deleteBackward()
{
    finishComposing();
    if (hasSelection()) {
        deleteSelection();
    } else if (m_cursor > 0) {
        Pos from = m_cursor - 1;
        if (from > 0 && QChar::isLowSurrogate(m_store.at(from))
            && QChar::isHighSurrogate(m_store.at(from - 1)))
            --from;
        edit(from, m_cursor, QString(), Step::Backspace);
    }
}

void NoteBox::undo()
{
    finishComposing();
    const Edit *step = m_history.nextUndo();
    if (!step)
        return;
    const Pos position = step->position;
    const NoteText removed = step->removed;
    change(position, position + step->insertedLength, {}, &removed, Step::Undo,
           position + Pos(removed.size()));
}

void NoteBox::redo()
{
    finishComposing();
    const Edit *step = m_history.nextRedo();
    if (!step)
        return;
    const Pos position = step->position;
    const NoteText inserted = step->inserted;
    change(position, position + Pos(step->removed.size()), {}, &inserted, Step::Redo,
           position + Pos(inserted.size()));
}

void NoteBox::cut()
{
    if (!hasSelection())
        return;
    copy();
    deleteSelection();
}

void NoteBox::copy()
{
    if (!hasSelection())
        return;
    auto *data = new QMimeData;
    data->setText(selectedText());
    QGuiApplication::clipboard()->setMimeData(data);
}

void NoteBox::paste()
{
    if (const QMimeData *data = QGuiApplication::clipboard()->mimeData())
        insertFromMimeData(data);
}

void NoteBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    const QString text = source->text();
    if (!text.isEmpty())
        insertPlainText(text);
}

void NoteBox::selectAll()
{
    finishComposing();
    const Pos oldCursor = m_cursor;
    const Pos oldAnchor = m_anchor;
    m_anchor = 0;
    m_cursor = m_store.size();
    viewport()->update();
    caretMoved(oldCursor, oldAnchor);
}

void NoteBox::setCursorPosition(Pos position, bool keepAnchor)
{
    finishComposing();
    moveCursor(std::clamp<Pos>(position, 0, m_store.size()), keepAnchor);
    m_x = -1;
    ensureCursorVisible();
}

void NoteBox::moveCursor(Pos position, bool keepAnchor)
{
    const Pos oldCursor = m_cursor;
    const Pos oldAnchor = m_anchor;
    if (position == m_cursor && (keepAnchor || m_anchor == m_cursor))
        return;
    const bool selecting = m_anchor != m_cursor || keepAnchor;
    if (!selecting)
        repaintCaret();
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    if (selecting)
        viewport()->update();
    else
        repaintCaret();
    caretMoved(oldCursor, oldAnchor);
}

void NoteBox::caretMoved(Pos oldCursor, Pos oldAnchor)
{
    m_pageYValid = false;
    const bool selectionChanged = (oldCursor != oldAnchor || m_cursor != m_anchor)
        && (oldCursor != m_cursor || oldAnchor != m_anchor);
    if (oldCursor != m_cursor) {
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent event(this, int(m_cursor));
            QAccessible::updateAccessibility(&event);
        }
        Q_EMIT cursorPositionChanged();
    }
    if (selectionChanged) {
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent event(this, int(std::min(m_anchor, m_cursor)),
                                                int(std::max(m_anchor, m_cursor)));
            QAccessible::updateAccessibility(&event);
        }
        Q_EMIT this->selectionChanged();
    }
    updateMicroFocus();
}

void NoteBox::setPrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!hasSelection() || !clipboard->supportsSelection())
        return;
    if (m_primaryAnchor == m_anchor && m_primaryCursor == m_cursor)
        return; // offered already
    m_primaryAnchor = m_anchor;
    m_primaryCursor = m_cursor;
    auto *data = new QMimeData;
    data->setText(selectedText());
    clipboard->setMimeData(data, QClipboard::Selection);
}

} // namespace notebox
