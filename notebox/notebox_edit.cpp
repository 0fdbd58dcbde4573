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

void NoteBox::setText(std::u16string_view text)
{
    const bool plain = std::none_of(text.begin(), text.end(), [](char16_t c) {
        return c == u'\r' || c == 0x2028 || c == 0x2029;
    });
    if (!plain) {
        setPlainText(ToQString(text));
        return;
    }
    const Pos oldLength = m_store.size();
    m_store.assign(text);
    textReset(oldLength);
}

void NoteBox::setLatin1Text(std::string_view text)
{
    if (text.find('\r') != std::string_view::npos) {
        setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
        return;
    }
    const Pos oldLength = m_store.size();
    m_store.assignLatin1(text);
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

std::u16string_view NoteBox::textView() const
{
    return m_store.view();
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
    if (from == to && text.isEmpty())
        return;
    const Pos oldCursor = m_cursor;
    const Pos oldAnchor = m_anchor;
    const Pos paragraph = m_store.paragraphOf(from);
    const Pos start = m_store.paragraphStart(paragraph);
    const QString removed = textRange(from, to);
    const Pos removedBreaks = removed.count(u'\n');
    const Pos insertedBreaks = text.count(u'\n');
    // What the edit repaints: from its line down, or, when the paragraph
    // keeps its lines, that paragraph alone, as Qt's boxes do.
    syncWidth();
    const Line editedLine = lineOf(from);
    const std::optional<qreal> editedTop = lineTop(editedLine);
    const qreal editedY = m_layout.line(paragraph, editedLine.line).y;
    const Pos linesBefore = m_layout.laidOutLines(paragraph);

    m_store.replace(from, to - from, View(text));

    m_layout.paragraphsRemoved(paragraph + 1, removedBreaks);
    m_layout.paragraphsInserted(paragraph + 1, insertedBreaks);
    m_layout.paragraphChanged(paragraph, from - start);
    if (m_top.paragraph > paragraph + removedBreaks)
        m_top.paragraph += insertedBreaks - removedBreaks;
    else if (m_top.paragraph > paragraph)
        m_top = {paragraph, 0};

    if (step != Step::NotUndoable) {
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
        done.removed = View(removed);
        done.insertedLength = text.size();
        done.anchorBefore = oldAnchor;
        done.cursorBefore = oldCursor;
        m_history.record(std::move(done));
    }

    m_cursor = m_anchor = caretAfter >= 0 ? caretAfter : from + text.size();
    m_x = -1;
    reportEdit(from, removed, text);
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
    if (m_cursor != oldCursor)
        caretMoved(oldCursor, oldAnchor);
    else if (oldAnchor != oldCursor)
        Q_EMIT selectionChanged();
    restartBlinking();
    updateMicroFocus();
}

void NoteBox::reportEdit(Pos from, const QString &removed, const QString &inserted)
{
    m_blinks.clear(); // what was kept for blinks may show the old text
    if (QAccessible::isActive()) {
        if (removed.isEmpty()) {
            QAccessibleTextInsertEvent event(this, int(from), inserted);
            QAccessible::updateAccessibility(&event);
        } else if (inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, int(from), removed);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(this, int(from), removed, inserted);
            QAccessible::updateAccessibility(&event);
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

void NoteBox::undo()
{
    finishComposing();
    Edit *step = m_history.stepBack();
    if (!step)
        return;
    const Pos inserted = step->insertedLength;
    step->inserted = textRange(step->position, step->position + inserted).toStdU16String();
    const Pos position = step->position;
    const QString removed = ToQString(step->removed);
    edit(position, position + inserted, removed, Step::NotUndoable, position + removed.size());
}

void NoteBox::redo()
{
    finishComposing();
    Edit *step = m_history.stepForward();
    if (!step)
        return;
    const QString inserted = ToQString(step->inserted);
    step->inserted = std::u16string();
    const Pos position = step->position;
    edit(position, position + Pos(step->removed.size()), inserted, Step::NotUndoable,
         position + inserted.size());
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
    m_primaryAnchor = m_anchor;
    m_primaryCursor = m_cursor;
    auto *data = new QMimeData;
    data->setText(selectedText());
    clipboard->setMimeData(data, QClipboard::Selection);
}

} // namespace notebox
