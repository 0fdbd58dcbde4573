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
#include <memory>
#include <new>
#include <optional>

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
    // A text on its way had its place in the text that goes: it is given up
    // (a page turn first waits for it, and tells what did not come).
    abandonArrivals(false);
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
    replaceText(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), text);
}

void NoteBox::replaceText(Pos from, Pos to, const QString &text)
{
    finishComposing();
    from = std::clamp<Pos>(from, 0, m_store.size());
    to = std::clamp<Pos>(to, from, m_store.size());
    QString normalized;
    try {
        normalized = NormalizedLineEnds(text);
    } catch (const std::bad_alloc &) {
        refuseForMemory();
        return;
    }
    edit(from, to, normalized, Step::Other);
}

bool NoteBox::edit(Pos from, Pos to, const QString &text, Step step, Pos caretAfter)
{
    try {
        change(from, to, View(text), nullptr, step, caretAfter);
        return true;
    } catch (const std::bad_alloc &) {
        refuseForMemory();
        return false;
    }
}

// An edit either happens whole or not at all. All that needs memory comes
// first, while nothing has changed: what the edit removes (shared, not
// copied), its place in the history, the lines it starts on. Then the text,
// which changes whole or not at all, and after it nothing fails.
void NoteBox::change(Pos from, Pos to, std::u16string_view units, const NoteText *note, Step step,
                     Pos caretAfter)
{
    const Pos insertedLength = note ? Pos(note->size()) : Pos(units.size());
    if (from == to && insertedLength == 0)
        return;
    const Pos oldCursor = m_cursor;
    const Pos oldAnchor = m_anchor;
    const Pos paragraph = m_store.paragraphOf(from);
    const Pos block = blockOf(from);
    const Pos start = blockStart(block);
    const Pos end = blockEnd(block);
    const Pos segments = segmentCount(paragraph);
    NoteText removed = m_store.slice(from, to);
    const Pos removedBreaks = m_store.paragraphOf(to) - paragraph;
    const Pos insertedBreaks
        = note ? BreakCount(*note) : Pos(std::count(units.begin(), units.end(), u'\n'));
    // What the edit repaints: from its line down, or, when the paragraph
    // keeps its lines, that paragraph alone, as Qt's boxes do.
    syncWidth();
    const Line editedLine = lineOf(from);
    qreal editedTop = 0; // the edited line's top in the viewport, while it is shown there
    bool editedShown = false;
    if (const std::optional<qreal> top = lineTop(editedLine)) {
        editedTop = *top;
        editedShown = true;
    }
    const qreal editedY = m_layout.line(block, editedLine.line).y;
    // The line above may take a word back from the edited one.
    const qreal aboveY
        = editedLine.line > 0 ? m_layout.line(block, editedLine.line - 1).y : editedY;
    const Pos linesBefore = m_layout.laidOutLines(block);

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

    // The lines of the edited block may stay after the edit as far as the
    // rest of its text is as it was: no line break moved and its start did
    // not, and up to its end, or up to where the cut to the next segment
    // moved. The later segments of its paragraph are laid out anew, the
    // paragraphs after it stay.
    const Pos shift = insertedLength - (to - from);
    const bool kept = removedBreaks == 0 && insertedBreaks == 0
        && segmentCount(paragraph) == segments && blockStart(block) == start;
    const Pos keptTo = kept ? std::min(end + shift, blockEnd(block)) - start : -1;
    m_layout.textChanged(block, from - start, to - from, insertedLength, keptTo,
                         (paragraph + 1) * BlocksPerParagraph, removedBreaks * BlocksPerParagraph,
                         insertedBreaks * BlocksPerParagraph);
    if (m_top.paragraph / BlocksPerParagraph > paragraph + removedBreaks)
        m_top.paragraph += (insertedBreaks - removedBreaks) * BlocksPerParagraph;
    else if (m_top.paragraph > block)
        m_top = {block, 0};
    if (recorded) {
        m_history.record(std::move(*recorded));
    } else if (step == Step::Undo) {
        // Redo puts back what undo took, from the same buffers.
        m_history.stepBack()->inserted = removed;
    } else {
        m_history.stepForward()->inserted = NoteText();
    }

    moveArrivals(from, to - from, insertedLength);
    if (caretAfter == KeepSelection) {
        const auto across = [&](Pos position) -> Pos {
            if (position < from)
                return position;
            return position > to ? position + insertedLength - (to - from) : from + insertedLength;
        };
        m_cursor = across(oldCursor);
        m_anchor = across(oldAnchor);
    } else {
        m_cursor = m_anchor = caretAfter >= 0 ? caretAfter : from + insertedLength;
    }
    m_x = -1;
    reportEdit(from, removed, insertedLength);
    const Line topBefore = m_top;
    try {
        ensureCursorVisible();
    } catch (const std::bad_alloc &) {
        m_layout.clear(); // the lines are laid out anew as they are shown
        editedShown = false;
    }
    if (m_top != topBefore || !editedShown) {
        viewport()->update();
    } else {
        // The lines the edit changed, from the line before the edited one
        // (which may take a word back): in a short paragraph to its end when
        // it keeps its number of lines, in a long one to where its lines
        // stand as before; else down to the bottom.
        const qreal paragraphTop = editedTop - editedY;
        const qreal height = viewport()->height();
        qreal top = paragraphTop + aboveY;
        qreal bottom = height;
        try {
            if (removedBreaks == 0 && insertedBreaks == 0) {
                if (blockLength(block) >= notebox::NoteLayout::LongParagraph) {
                    top = paragraphTop + m_layout.editedFrom(block);
                    bottom = std::min(
                        bottom, paragraphTop + m_layout.editSettled(block, height - paragraphTop));
                } else if (linesBefore >= 0 && m_layout.lastLine(block) + 1 == linesBefore) {
                    bottom = paragraphTop + m_layout.height(block);
                }
            }
        } catch (const std::bad_alloc &) {
            m_layout.clear();
            top = 0;
            bottom = height;
        }
        const int from = int(std::floor(top)) - 1;
        viewport()->update(QRect(0, from, viewport()->width(), int(std::ceil(bottom)) - from + 1));
    }
    if (m_cursor != oldCursor)
        caretMoved(oldCursor, oldAnchor);
    else if (oldAnchor != oldCursor)
        Q_EMIT selectionChanged();
    restartBlinking();
    updateMicroFocus();
}

void NoteBox::refuseForMemory()
{
    switch (m_work) {
    case Work::Editing:
        Q_EMIT refused(QStringLiteral("Muistiinpano"), QStringLiteral("Muutosta ei tehty."),
                       QStringLiteral("Muisti ei riittänyt siihen. Muistiinpanot ovat ennallaan."));
        break;
    case Work::Pasting:
        Q_EMIT refused(QStringLiteral("Liittäminen"), QStringLiteral("Tekstiä ei liitetty."),
                       QStringLiteral("Se ei mahtunut muistiin. Muistiinpanot ovat ennallaan."));
        break;
    case Work::Dropping:
        Q_EMIT refused(QStringLiteral("Pudottaminen"), QStringLiteral("Tekstiä ei pudotettu."),
                       QStringLiteral("Se ei mahtunut muistiin. Muistiinpanot ovat ennallaan."));
        break;
    }
}

void NoteBox::reportEdit(Pos from, const NoteText &removed, Pos insertedLength)
{
    m_blinks.clear(); // what was kept for blinks may show the old text
    if (QAccessible::isActive()) {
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
        } catch (const std::bad_alloc &) {
            // A screen reader's copy of a large edit did not fit; it reads
            // the text itself when it next looks.
        }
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

// Undo and redo are edits like any other: one that does not fit in memory
// leaves the text and the history as they were. The texts they put back are
// shared from the history, not copied.
void NoteBox::undo()
{
    finishComposing();
    const Edit *step = m_history.nextUndo();
    if (!step)
        return;
    const Pos position = step->position;
    const NoteText removed = step->removed;
    try {
        change(position, position + step->insertedLength, {}, &removed, Step::Undo,
               position + Pos(removed.size()));
    } catch (const std::bad_alloc &) {
        refuseForMemory();
    }
}

void NoteBox::redo()
{
    finishComposing();
    const Edit *step = m_history.nextRedo();
    if (!step)
        return;
    const Pos position = step->position;
    const NoteText inserted = step->inserted;
    try {
        change(position, position + Pos(step->removed.size()), {}, &inserted, Step::Redo,
               position + Pos(inserted.size()));
    } catch (const std::bad_alloc &) {
        refuseForMemory();
    }
}

void NoteBox::cut()
{
    // What could not be copied stays where it is.
    if (hasSelection() && copySelection())
        deleteSelection();
}

void NoteBox::copy()
{
    if (hasSelection())
        copySelection();
}

bool NoteBox::copySelection()
{
    try {
        auto data = std::make_unique<QMimeData>();
        data->setText(selectedText());
        QGuiApplication::clipboard()->setMimeData(data.release());
        return true;
    } catch (const std::bad_alloc &) {
        Q_EMIT refused(QStringLiteral("Kopiointi"), QStringLiteral("Tekstiä ei kopioitu."),
                       QStringLiteral("Muisti ei riittänyt sen kopioimiseen. Muistiinpanot ovat "
                                      "ennallaan."));
        return false;
    }
}

void NoteBox::paste()
{
    pasteFrom(Selection::Clipboard, std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), 0);
}

bool NoteBox::insertFromMimeData(const QMimeData *source, Work work, Pos at)
{
    const WorkScope scope(m_work, work);
    try {
        if (!source || !source->hasText())
            return false;
        const QString text = source->text();
        if (text.isEmpty())
            return false;
        finishComposing();
        const Pos from = at >= 0 ? at : std::min(m_cursor, m_anchor);
        const Pos to = at >= 0 ? at : std::max(m_cursor, m_anchor);
        return edit(from, to, NormalizedLineEnds(text), Step::Other);
    } catch (const std::bad_alloc &) {
        refuseForMemory(); // the text itself, as Qt took it from another program
        return false;
    }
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
    // A position inside a character (between the halves of a surrogate pair,
    // before a combining mark) is its start: the caret never splits one.
    position = std::clamp<Pos>(position, 0, m_store.size());
    if (position < m_store.size())
        position = previousCharacter(nextCharacter(position));
    moveCursor(position, keepAnchor);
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
    try {
        auto data = std::make_unique<QMimeData>();
        data->setText(selectedText());
        clipboard->setMimeData(data.release(), QClipboard::Selection);
    } catch (const std::bad_alloc &) {
        return; // the selection is not offered; nothing the user asked for
    }
    m_primaryAnchor = m_anchor;
    m_primaryCursor = m_cursor;
}

} // namespace notebox
