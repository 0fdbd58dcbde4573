#include "notebox.h"

#include "desktopcaret.h"
#include "noteboxaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <algorithm>
#include <cmath>

namespace notebox {

using notebox::Edit;

namespace {

// Units of surrounding text an input method sees at most on each side of the
// caret in a long paragraph; a short one it sees whole.
constexpr NoteBox::Pos SurroundingReach = 1024;

// The one line end of a note: CR LF, a lone CR, U+2028 and U+2029 become '\n'.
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

std::u16string_view View(const QString &text)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                               std::size_t(text.size()));
}

QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// What Qt's text boxes take as a character typed (QInputControl's rule).
bool AcceptableInput(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    if (event->modifiers() == Qt::ControlModifier
        || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse)
        return true;
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return true;
    return c == u'\t';
}

// Keys a text box keeps for itself even when a shortcut would take them.
bool CommonTextEditShortcut(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier
        || modifiers == Qt::KeypadModifier) {
        if (event->key() < Qt::Key_Escape)
            return true;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return true;
        default:
            return false;
        }
    }
    for (QKeySequence::StandardKey key :
         {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Redo,
          QKeySequence::Undo, QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
          QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
          QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
          QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
          QKeySequence::SelectStartOfBlock, QKeySequence::SelectEndOfBlock,
          QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
          QKeySequence::SelectAll})
        if (event->matches(key))
            return true;
    return false;
}

// Word moves as Qt's text boxes make them.
bool WordSeparator(char16_t c)
{
    switch (c) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u':':
    case u';':
    case u'-':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'=':
    case u'/':
    case u'+':
    case u'%':
    case u'&':
    case u'^':
    case u'*':
    case u'\'':
    case u'"':
    case u'`':
    case u'~':
    case u'|':
    case u'\\':
        return true;
    default:
        return false;
    }
}

bool WhiteSpace(char16_t c)
{
    return QChar(c).isSpace();
}

// The spaces that end a word under a double click.
bool WordSpace(char16_t c)
{
    return c == u'\t' || c == u' ' || c == 0x00A0 || c == 0x2028;
}

QString ShortcutText(QKeySequence::StandardKey key)
{
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)
        || !QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return {};
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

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
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    m_store.assign(std::u16string_view());
    m_layout.setFont(font());
    m_layout.setPaintDevice(viewport());
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this] {
        if (hasFocus())
            restartBlinking();
    });
    m_blinkTimeout = DesktopCaret::instance().blinkTimeout();
    connect(&DesktopCaret::instance(), &DesktopCaret::blinkTimeoutChanged, this,
            &NoteBox::setCaretBlinkTimeout);
    m_sinceInput.start();
}

NoteBox::~NoteBox() = default;

// --- the text as the layout reads it ------------------------------------------

NoteBox::Pos NoteBox::paragraphLength(Pos paragraph) const
{
    const Pos length = m_store.paragraphLength(paragraph);
    return isComposing() && paragraph == m_store.paragraphOf(m_cursor) ? length + m_preedit.size()
                                                                       : length;
}

QString NoteBox::paragraphText(Pos paragraph, Pos from, Pos to) const
{
    const Pos start = m_store.paragraphStart(paragraph);
    QString text(to - from, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    if (!isComposing() || paragraph != m_store.paragraphOf(m_cursor)) {
        m_store.read(start + from, start + to, out);
        return text;
    }
    // Before the caret, the composition, after the caret.
    const Pos caret = m_cursor - start;
    const Pos composed = m_preedit.size();
    for (Pos shown = from; shown < to;) {
        if (shown < caret) {
            const Pos end = std::min(to, caret);
            m_store.read(start + shown, start + end, out + (shown - from));
            shown = end;
        } else if (shown < caret + composed) {
            const Pos end = std::min(to, caret + composed);
            std::copy(m_preedit.utf16() + (shown - caret), m_preedit.utf16() + (end - caret),
                      out + (shown - from));
            shown = end;
        } else {
            m_store.read(start + shown - composed, start + to - composed, out + (shown - from));
            shown = to;
        }
    }
    return text;
}

char16_t NoteBox::paragraphUnit(Pos paragraph, Pos offset) const
{
    const Pos start = m_store.paragraphStart(paragraph);
    if (!isComposing() || paragraph != m_store.paragraphOf(m_cursor))
        return m_store.at(start + offset);
    const Pos caret = m_cursor - start;
    if (offset < caret)
        return m_store.at(start + offset);
    if (offset < caret + m_preedit.size())
        return m_preedit.at(offset - caret).unicode();
    return m_store.at(start + offset - m_preedit.size());
}

QList<QTextLayout::FormatRange> NoteBox::paragraphFormats(Pos paragraph) const
{
    if (!isComposing() || paragraph != m_store.paragraphOf(m_cursor))
        return {};
    const Pos caret = m_cursor - m_store.paragraphStart(paragraph);
    QList<QTextLayout::FormatRange> formats = m_preeditFormats;
    for (QTextLayout::FormatRange &range : formats)
        range.start += int(caret);
    return formats;
}

NoteBox::Pos NoteBox::shownOffset(Pos paragraph, Pos offset) const
{
    if (!isComposing() || paragraph != m_store.paragraphOf(m_cursor))
        return offset;
    const Pos caret = m_cursor - m_store.paragraphStart(paragraph);
    return offset > caret ? offset + m_preedit.size() : offset;
}

NoteBox::Pos NoteBox::textOffset(Pos paragraph, Pos shown) const
{
    if (!isComposing() || paragraph != m_store.paragraphOf(m_cursor))
        return shown;
    const Pos caret = m_cursor - m_store.paragraphStart(paragraph);
    if (shown <= caret)
        return shown;
    return std::max(caret, shown - Pos(m_preedit.size()));
}

NoteBox::Pos NoteBox::shownCaret() const
{
    const Pos offset = m_cursor - m_store.paragraphStart(m_store.paragraphOf(m_cursor));
    return isComposing() ? offset + m_preeditCursor : offset;
}

NoteBox::Line NoteBox::lineOf(Pos position) const
{
    const Pos paragraph = m_store.paragraphOf(position);
    const Pos offset = position - m_store.paragraphStart(paragraph);
    return {paragraph, m_layout.lineOf(paragraph, shownOffset(paragraph, offset))};
}

NoteBox::Line NoteBox::caretLine() const
{
    const Pos paragraph = m_store.paragraphOf(m_cursor);
    return {paragraph, m_layout.lineOf(paragraph, shownCaret())};
}

// --- the text ---------------------------------------------------------------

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

// --- composing with an input method -----------------------------------------

void NoteBox::finishComposing()
{
    if (!isComposing())
        return;
    const QString composed = m_preedit;
    if (QApplication::focusWidget() == this)
        QGuiApplication::inputMethod()->commit();
    if (isComposing()) {
        // The input method kept it: the text as shown is what was typed.
        const Pos paragraph = m_store.paragraphOf(m_cursor);
        const Pos caret = m_cursor - m_store.paragraphStart(paragraph);
        m_preedit.clear();
        m_preeditFormats.clear();
        m_layout.paragraphChanged(paragraph, caret);
        edit(m_cursor, m_cursor, NormalizedLineEnds(composed), Step::Typing);
        QGuiApplication::inputMethod()->reset();
    }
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
        const Pos paragraph = m_store.paragraphOf(m_cursor);
        const Pos caret = m_cursor - m_store.paragraphStart(paragraph);
        m_preedit.clear();
        m_layout.paragraphChanged(paragraph, caret);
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
    const Pos caret = m_cursor - m_store.paragraphStart(m_store.paragraphOf(m_cursor));
    m_layout.paragraphChanged(m_store.paragraphOf(m_cursor), caret);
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

// --- lines on the screen ------------------------------------------------------

void NoteBox::syncWidth() const
{
    m_layout.setWidth(contentsRect().width());
}

qreal NoteBox::topMargin() const
{
    return m_topY;
}

// The lowest line that may be the top one: as in Qt's boxes, where the text
// and the margin below it just fill the box, less a pixel.
NoteBox::Line NoteBox::clampedTop(const Line &top) const
{
    const qreal visible = viewport()->height() - m_layout.margin() - 1;
    Line at = top;
    qreal height = m_layout.margin() + lineHeight(at);
    for (;;) {
        if (height > visible)
            return top; // more than a screen below it: it may be the top
        Line next = at;
        if (!nextLine(next))
            break;
        height += lineHeight(next);
        at = next;
    }
    // The end is near: from the last line up, as many lines as fit.
    height = m_layout.margin() + lineHeight(at);
    for (;;) {
        Line before = at;
        if (!previousLine(before) || height + lineHeight(before) > visible)
            return std::min(at, top);
        height += lineHeight(before);
        at = before;
    }
}

void NoteBox::scrollTo(const Line &wanted)
{
    const Line top = clampedTop(wanted);
    if (top == m_top)
        return;
    // As Qt's boxes scroll: by whole pixels from where the line above the new
    // top one ends (its text's own height, not rounded), with the fraction
    // of a pixel kept; and the document's margin above the first line.
    qreal gap = 0;
    if (top == Line {})
        gap = m_layout.margin();
    else if (top.line > 0) {
        const notebox::LineGeometry &above = m_layout.line(top.paragraph, top.line - 1);
        gap = above.height - above.natural;
    }
    std::optional<qreal> now;
    if (top.paragraph == m_top.paragraph && m_layout.hasLine(top.paragraph, m_top.line))
        now = m_topY + m_layout.line(top.paragraph, top.line).y
            - m_layout.line(top.paragraph, m_top.line).y;
    else
        now = lineTop(top);
    const qreal distance = now ? gap - *now : 0;
    m_topY = gap - (distance - std::trunc(distance));
    m_top = top;
    viewport()->update();
}

bool NoteBox::nextLine(Line &line) const
{
    if (m_layout.hasLine(line.paragraph, line.line + 1)) {
        ++line.line;
        return true;
    }
    if (line.paragraph + 1 >= m_store.paragraphCount())
        return false;
    line = {line.paragraph + 1, 0};
    return true;
}

bool NoteBox::previousLine(Line &line) const
{
    if (line.line > 0) {
        --line.line;
        return true;
    }
    if (line.paragraph == 0)
        return false;
    line = {line.paragraph - 1, 0};
    line.line = m_layout.lastLine(line.paragraph);
    return true;
}

qreal NoteBox::lineHeight(const Line &line) const
{
    return m_layout.line(line.paragraph, line.line).height;
}

NoteBox::Line NoteBox::topLine() const
{
    Line top = m_top;
    top.paragraph = std::min(top.paragraph, m_store.paragraphCount() - 1);
    if (!m_layout.hasLine(top.paragraph, top.line))
        top.line = m_layout.lastLine(top.paragraph);
    return top;
}

std::optional<qreal> NoteBox::lineTop(const Line &line) const
{
    syncWidth();
    // Lines up to two screens away, as far as Qt's boxes reckon exactly.
    const qreal reach = 2 * viewport()->height();
    Line at = topLine();
    qreal y = topMargin();
    if (line >= at) {
        while (at < line) {
            y += lineHeight(at);
            if (y > reach || !nextLine(at))
                return std::nullopt;
        }
        return y;
    }
    while (line < at) {
        if (!previousLine(at))
            return std::nullopt;
        y -= lineHeight(at);
        if (y < -reach)
            return std::nullopt;
    }
    return y;
}

NoteBox::Line NoteBox::lineAtY(qreal y, qreal *lineTopY) const
{
    syncWidth();
    Line at = topLine();
    qreal top = topMargin();
    while (y < top) {
        Line before = at;
        if (!previousLine(before))
            break;
        at = before;
        top -= lineHeight(at);
    }
    for (;;) {
        const qreal height = lineHeight(at);
        if (y < top + height)
            break;
        Line after = at;
        if (!nextLine(after))
            break;
        at = after;
        top += height;
    }
    if (lineTopY)
        *lineTopY = top;
    return at;
}

void NoteBox::ensureCursorVisible()
{
    syncWidth();
    const qreal visible = viewport()->height();
    const Line caret = caretLine();
    const Line top = topLine();
    if (caret < top) {
        scrollTo(caret);
        return;
    }
    // Visible when the caret's line ends above the bottom edge.
    Line at = top;
    qreal y = topMargin();
    while (at < caret) {
        y += lineHeight(at);
        if (y >= visible)
            break;
        nextLine(at);
    }
    if (at == caret && y + lineHeight(caret) < visible)
        return;
    // Scroll so that the caret's line is the last one shown, with room left
    // below it for the document's margin, as Qt's boxes leave it.
    const qreal room = visible - m_layout.margin();
    Line first = caret;
    qreal height = lineHeight(caret);
    for (;;) {
        Line before = first;
        if (!previousLine(before) || height + lineHeight(before) > room)
            break;
        height += lineHeight(before);
        first = before;
    }
    scrollTo(first);
}

void NoteBox::scrollLines(int lines)
{
    syncWidth();
    Line top = topLine();
    for (; lines > 0; --lines) {
        if (!nextLine(top))
            break;
        scrollTo(top);
        top = m_top;
    }
    for (; lines < 0; ++lines) {
        if (!previousLine(top))
            break;
        scrollTo(top);
    }
    viewport()->update();
    updateMicroFocus();
}

void NoteBox::pageUpDown(bool down, bool keepAnchor)
{
    // As Qt's boxes page: the view moves by a page, and the caret follows
    // to where it stood on the screen, its column kept.
    finishComposing();
    syncWidth();
    ensureCursorVisible();
    const qreal visible = viewport()->height();
    if (!m_pageYValid)
        m_pageY = lineTop(caretLine()).value_or(0);
    qreal lastY = m_pageY;
    if (down) {
        // The first line that does not fit whole becomes the top one; at the
        // end the view stays and the caret goes to the last line.
        Line at = topLine();
        qreal y = m_topY;
        for (;;) {
            const notebox::LineGeometry &geometry = m_layout.line(at.paragraph, at.line);
            if (y + geometry.natural > visible) {
                scrollTo(at);
                break;
            }
            Line next = at;
            if (!nextLine(next)) {
                lastY = visible;
                break;
            }
            y += geometry.height;
            at = next;
        }
    } else if (topLine() == Line {}) {
        lastY = 0; // at the top already: the caret goes to the first line
    } else {
        Line at = topLine();
        qreal y = m_topY;
        for (;;) {
            Line before = at;
            if (!previousLine(before) || y - lineHeight(before) < -visible)
                break;
            y -= lineHeight(before);
            at = before;
        }
        scrollTo(at);
    }
    if (m_x < 0)
        rememberX();
    Pos position = m_cursor;
    for (Line line = caretLine();;) {
        if (!(down ? nextLine(line) : previousLine(line)))
            break;
        const Pos shown = m_layout.xToCursor(line.paragraph, line.line, m_x);
        position = m_store.paragraphStart(line.paragraph) + textOffset(line.paragraph, shown);
        const std::optional<qreal> y = lineTop(line);
        if (!y || (down ? *y >= lastY : *y <= lastY))
            break;
    }
    moveCursor(position, keepAnchor);
    m_pageYValid = true;
    viewport()->update();
    ensureCursorVisible();
}

QRectF NoteBox::caretRectF() const
{
    const Line line = caretLine();
    const std::optional<qreal> top = lineTop(line);
    if (!top)
        return {};
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    const qreal x = m_layout.cursorToX(line.paragraph, line.line, shownCaret());
    return QRectF(x, *top, width, lineHeight(line));
}

QRect NoteBox::cursorRect() const
{
    return caretRectF().toRect();
}

QRect NoteBox::characterRect(Pos position) const
{
    position = std::clamp<Pos>(position, 0, m_store.size());
    const Line line = lineOf(position);
    const std::optional<qreal> top = lineTop(line);
    if (!top)
        return {};
    const Pos start = m_store.paragraphStart(line.paragraph);
    const Pos shown = shownOffset(line.paragraph, position - start);
    const qreal x = m_layout.cursorToX(line.paragraph, line.line, shown);
    qreal right = x;
    if (position < m_store.paragraphEnd(line.paragraph)) {
        const Pos next = shownOffset(line.paragraph, nextCharacter(position) - start);
        right = m_layout.cursorToX(line.paragraph, line.line, next);
    }
    return QRectF(QPointF(std::min(x, right), *top),
                  QPointF(std::max(x, right), *top + lineHeight(line)))
        .toRect();
}

NoteBox::Pos NoteBox::positionAt(const QPoint &point) const
{
    const Line line = lineAtY(point.y());
    const Pos shown = m_layout.xToCursor(line.paragraph, line.line, point.x());
    return m_store.paragraphStart(line.paragraph) + textOffset(line.paragraph, shown);
}

std::pair<NoteBox::Pos, NoteBox::Pos> NoteBox::lineAround(Pos position) const
{
    syncWidth();
    const Line line = lineOf(std::clamp<Pos>(position, 0, m_store.size()));
    const notebox::LineGeometry &geometry = m_layout.line(line.paragraph, line.line);
    const Pos start = m_store.paragraphStart(line.paragraph);
    return {start + textOffset(line.paragraph, geometry.start),
            start + textOffset(line.paragraph, geometry.start + geometry.length)};
}

NoteBox::Pos NoteBox::lineCount(Pos paragraph) const
{
    syncWidth();
    return m_layout.lastLine(paragraph) + 1;
}

// --- where keys move the caret -----------------------------------------------

bool NoteBox::paragraphIsRightToLeft(Pos position) const
{
    return m_layout.rightToLeft(m_store.paragraphOf(position));
}

NoteBox::Pos NoteBox::previousCharacter(Pos position) const
{
    if (position <= 0)
        return 0;
    const Pos paragraph = m_store.paragraphOf(position);
    const Pos start = m_store.paragraphStart(paragraph);
    if (position == start)
        return position - 1; // before the line end of the paragraph above
    for (Pos reach = 64;; reach *= 4) {
        const Pos from = std::max(start, position - reach);
        const QString text = textRange(from, position);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(text.size());
        const qsizetype boundary = finder.toPreviousBoundary();
        if (boundary > 0 || from == start)
            return from + std::max<qsizetype>(boundary, 0);
    }
}

NoteBox::Pos NoteBox::nextCharacter(Pos position) const
{
    if (position >= m_store.size())
        return m_store.size();
    const Pos paragraph = m_store.paragraphOf(position);
    const Pos end = m_store.paragraphEnd(paragraph);
    if (position == end)
        return position + 1; // past the line end, to the next paragraph
    for (Pos reach = 64;; reach *= 4) {
        const Pos to = std::min(end, position + reach);
        const QString text = textRange(position, to);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        const qsizetype boundary = finder.toNextBoundary();
        if ((boundary > 0 && boundary < text.size()) || to == end)
            return position + (boundary > 0 ? boundary : text.size());
    }
}

NoteBox::Pos NoteBox::nextWord(Pos position) const
{
    if (position >= m_store.size())
        return m_store.size();
    const Pos end = m_store.paragraphEnd(m_store.paragraphOf(position));
    if (position == end)
        return position + 1;
    Pos i = position;
    if (WordSeparator(m_store.at(i))) {
        while (++i < end && WordSeparator(m_store.at(i))) { }
    } else {
        while (i < end && !WhiteSpace(m_store.at(i)) && !WordSeparator(m_store.at(i)))
            ++i;
    }
    while (i < end && WhiteSpace(m_store.at(i)))
        ++i;
    return i;
}

NoteBox::Pos NoteBox::previousWord(Pos position) const
{
    if (position <= 0)
        return 0;
    const Pos start = m_store.paragraphStart(m_store.paragraphOf(position));
    if (position == start)
        return position - 1;
    Pos i = position;
    while (i > start && WhiteSpace(m_store.at(i - 1)))
        --i;
    if (i > start && WordSeparator(m_store.at(i - 1))) {
        while (--i > start && WordSeparator(m_store.at(i - 1))) { }
    } else {
        while (i > start && !WhiteSpace(m_store.at(i - 1)) && !WordSeparator(m_store.at(i - 1)))
            --i;
    }
    return i;
}

NoteBox::Pos NoteBox::startOfWord(Pos position) const
{
    const Pos paragraph = m_store.paragraphOf(position);
    const Pos start = m_store.paragraphStart(paragraph);
    const Pos end = m_store.paragraphEnd(paragraph);
    if (position == start)
        return position;
    if (position == end
        && (WordSpace(m_store.at(position - 1)) || WordSeparator(m_store.at(position - 1))))
        return position;
    return previousWord(position < end ? position + 1 : position);
}

NoteBox::Pos NoteBox::endOfWord(Pos position) const
{
    const Pos end = m_store.paragraphEnd(m_store.paragraphOf(position));
    if (position >= end)
        return position;
    Pos i = position;
    if (WordSeparator(m_store.at(i))) {
        while (++i < end && WordSeparator(m_store.at(i))) { }
    } else {
        while (i < end && !WordSpace(m_store.at(i)) && !WordSeparator(m_store.at(i)))
            ++i;
    }
    return i;
}

void NoteBox::rememberX()
{
    const Line line = caretLine();
    m_x = m_layout.cursorToX(line.paragraph, line.line, shownCaret());
}

NoteBox::Pos NoteBox::verticalMove(Pos position, bool down) const
{
    Line line = lineOf(position);
    if (!(down ? nextLine(line) : previousLine(line)))
        return position;
    const Pos shown = m_layout.xToCursor(line.paragraph, line.line, m_x);
    return m_store.paragraphStart(line.paragraph) + textOffset(line.paragraph, shown);
}

NoteBox::Pos NoteBox::startOfLine(Pos position) const
{
    // A letter too long for one line is shown in pieces; Home goes to its start.
    const Pos start = lineAround(position).first;
    return start == m_store.paragraphStart(m_store.paragraphOf(start))
        ? start
        : previousCharacter(nextCharacter(start));
}

NoteBox::Pos NoteBox::endOfLine(Pos position) const
{
    const Line line = lineOf(position);
    const notebox::LineGeometry &geometry = m_layout.line(line.paragraph, line.line);
    const Pos start = m_store.paragraphStart(line.paragraph);
    Pos end = start + textOffset(line.paragraph, geometry.start + geometry.length);
    // A line that broke at a space ends before it, on the line itself.
    if (geometry.length > 0 && m_layout.hasLine(line.paragraph, line.line + 1)
        && QChar(m_store.at(end - 1)).isSpace())
        --end;
    end = std::min(end, m_store.paragraphEnd(line.paragraph));
    // A letter too long for one line is shown in pieces; End goes past it.
    if (end > start && end < m_store.paragraphEnd(line.paragraph))
        end = nextCharacter(previousCharacter(end));
    return end;
}

bool NoteBox::cursorMoveKey(QKeyEvent *event)
{
    enum Op {
        None,
        Right,
        Left,
        WordRight,
        WordLeft,
        LineStart,
        LineEnd,
        BlockStart,
        BlockEnd,
        DocumentStart,
        DocumentEnd,
        Up,
        Down
    };
    struct Binding
    {
        QKeySequence::StandardKey key;
        Op op;
        bool keepAnchor;
    };
    static const Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Right, false},
        {QKeySequence::MoveToPreviousChar, Left, false},
        {QKeySequence::SelectNextChar, Right, true},
        {QKeySequence::SelectPreviousChar, Left, true},
        {QKeySequence::SelectNextWord, WordRight, true},
        {QKeySequence::SelectPreviousWord, WordLeft, true},
        {QKeySequence::SelectStartOfLine, LineStart, true},
        {QKeySequence::SelectEndOfLine, LineEnd, true},
        {QKeySequence::SelectStartOfBlock, BlockStart, true},
        {QKeySequence::SelectEndOfBlock, BlockEnd, true},
        {QKeySequence::SelectStartOfDocument, DocumentStart, true},
        {QKeySequence::SelectEndOfDocument, DocumentEnd, true},
        {QKeySequence::SelectPreviousLine, Up, true},
        {QKeySequence::SelectNextLine, Down, true},
        {QKeySequence::MoveToNextWord, WordRight, false},
        {QKeySequence::MoveToPreviousWord, WordLeft, false},
        {QKeySequence::MoveToEndOfBlock, BlockEnd, false},
        {QKeySequence::MoveToStartOfBlock, BlockStart, false},
        {QKeySequence::MoveToNextLine, Down, false},
        {QKeySequence::MoveToPreviousLine, Up, false},
        {QKeySequence::MoveToStartOfLine, LineStart, false},
        {QKeySequence::MoveToEndOfLine, LineEnd, false},
        {QKeySequence::MoveToStartOfDocument, DocumentStart, false},
        {QKeySequence::MoveToEndOfDocument, DocumentEnd, false},
    };
    const Binding *binding = nullptr;
    for (const Binding &candidate : bindings)
        if (event->matches(candidate.key)) {
            binding = &candidate;
            break;
        }
    if (!binding)
        return false;
    finishComposing();
    syncWidth();

    Op op = binding->op;
    if (paragraphIsRightToLeft(m_cursor)) {
        // Left and Right go with the writing, as in Qt's boxes.
        static const std::pair<Op, Op> swaps[]
            = {{Right, Left}, {Left, Right}, {WordRight, WordLeft}, {WordLeft, WordRight}};
        for (auto [from, to] : swaps)
            if (op == from) {
                op = to;
                break;
            }
    }
    Pos position = m_cursor;
    bool keepX = false;
    // Left and Right without Shift end a selection at its edge, as in Qt's boxes.
    const bool collapse = hasSelection() && !binding->keepAnchor && op == binding->op;
    switch (op) {
    case None:
        break;
    case Right:
        position = collapse ? std::max(m_cursor, m_anchor) : nextCharacter(m_cursor);
        break;
    case Left:
        position = collapse ? std::min(m_cursor, m_anchor) : previousCharacter(m_cursor);
        break;
    case WordRight:
        position = nextWord(m_cursor);
        break;
    case WordLeft:
        position = previousWord(m_cursor);
        break;
    case LineStart:
        position = startOfLine(m_cursor);
        break;
    case LineEnd:
        position = endOfLine(m_cursor);
        break;
    case BlockStart:
        position = m_store.paragraphStart(m_store.paragraphOf(m_cursor));
        break;
    case BlockEnd:
        position = m_store.paragraphEnd(m_store.paragraphOf(m_cursor));
        break;
    case DocumentStart:
        position = 0;
        break;
    case DocumentEnd:
        position = m_store.size();
        break;
    case Up:
    case Down: {
        keepX = true;
        if (m_x < 0)
            rememberX();
        Line line = caretLine();
        const bool moves = op == Down ? nextLine(line) : previousLine(line);
        if (moves)
            position = verticalMove(m_cursor, op == Down);
        else if (binding->keepAnchor)
            position = op == Down ? m_store.size() : 0; // selecting on to the very end
        break;
    }
    }
    moveCursor(position, binding->keepAnchor);
    if (!keepX)
        m_x = -1;
    ensureCursorVisible();
    return true;
}

// --- events -------------------------------------------------------------------

bool NoteBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (CommonTextEditShortcut(static_cast<QKeyEvent *>(event)))
            event->accept();
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        viewport()->update();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}

void NoteBox::keyPressEvent(QKeyEvent *event)
{
    m_sinceInput.restart();
    // The input method let this key through after anything it had to send.
    m_endedComposition.clear();
    if (event == QKeySequence::SelectPreviousPage || event == QKeySequence::SelectNextPage
        || event == QKeySequence::MoveToPreviousPage || event == QKeySequence::MoveToNextPage) {
        pageUpDown(event == QKeySequence::SelectNextPage || event == QKeySequence::MoveToNextPage,
                   event == QKeySequence::SelectPreviousPage
                       || event == QKeySequence::SelectNextPage);
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
        setPrimarySelection();
        event->accept();
        return;
    } else if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    } else if (cursorMoveKey(event)) {
    } else if ((event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))
               || event == QKeySequence::Backspace) {
        deleteBackward();
    } else if (event == QKeySequence::InsertParagraphSeparator
               || event == QKeySequence::InsertLineSeparator) {
        finishComposing();
        edit(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), QStringLiteral("\n"),
             Step::Other);
    } else if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo) {
        redo();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        const bool primary = QGuiApplication::clipboard()->supportsSelection()
            && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
            && event->key() == Qt::Key_Insert;
        insertFromMimeData(QGuiApplication::clipboard()->mimeData(primary ? QClipboard::Selection
                                                                          : QClipboard::Clipboard));
    } else if (event == QKeySequence::Delete) {
        finishComposing();
        if (hasSelection())
            deleteSelection();
        else
            edit(m_cursor, nextCharacter(m_cursor), QString(), Step::Delete);
    } else if (event == QKeySequence::DeleteEndOfWord || event == QKeySequence::DeleteStartOfWord) {
        finishComposing();
        if (!hasSelection())
            m_anchor = event == QKeySequence::DeleteEndOfWord ? nextWord(m_cursor)
                                                              : previousWord(m_cursor);
        deleteSelection();
    } else if (event == QKeySequence::DeleteEndOfLine) {
        finishComposing();
        const Pos end = m_store.paragraphEnd(m_store.paragraphOf(m_cursor));
        if (!hasSelection())
            m_anchor = m_cursor == end - 1 ? nextCharacter(m_cursor) : end;
        deleteSelection();
    } else if (AcceptableInput(event)) {
        finishComposing();
        edit(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor),
             NormalizedLineEnds(event->text()), Step::Typing);
    } else {
        event->ignore();
        return;
    }
    setPrimarySelection();
    event->accept();
    restartBlinking();
    ensureCursorVisible();
}

NoteBox::Pos NoteBox::compositionOffsetAt(const QPoint &point) const
{
    const Line line = lineAtY(point.y());
    const Pos shown = m_layout.xToCursor(line.paragraph, line.line, point.x());
    const Pos start = shownCaret() - m_preeditCursor;
    if (line.paragraph != m_store.paragraphOf(m_cursor) || shown < start
        || shown > start + m_preedit.size())
        return -1;
    return shown - start;
}

void NoteBox::mousePressEvent(QMouseEvent *event)
{
    m_sinceInput.restart();
    const QPoint point = event->position().toPoint();
    m_pressPoint = point;
    m_mightStartDrag = false;
    if (isComposing()) {
        // A click in the composition is the input method's.
        if (compositionOffsetAt(point) >= 0) {
            event->accept();
            return;
        }
        finishComposing();
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mousePressed = true;
    if (m_tripleClickTimer.isActive()
        && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_tripleClickTimer.stop();
        const Pos paragraph = m_store.paragraphOf(m_cursor);
        m_paragraphSelectionStart = m_store.paragraphStart(paragraph);
        m_paragraphSelectionEnd = std::min(m_store.paragraphEnd(paragraph) + 1, m_store.size());
        moveCursor(m_paragraphSelectionStart, false);
        moveCursor(m_paragraphSelectionEnd, true);
    } else {
        const Pos position = positionAt(point);
        if (event->modifiers() == Qt::ShiftModifier) {
            moveCursor(position, true);
        } else if (hasSelection() && position >= std::min(m_cursor, m_anchor)
                   && position <= std::max(m_cursor, m_anchor)) {
            m_mightStartDrag = true;
            return;
        } else {
            m_wordStart = m_wordEnd = -1;
            m_paragraphSelectionStart = m_paragraphSelectionEnd = -1;
            moveCursor(position, false);
        }
    }
    m_x = -1;
    ensureCursorVisible();
    restartBlinking();
}

void NoteBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    if (m_mightStartDrag) {
        if ((point - m_pressPoint).manhattanLength() > QApplication::startDragDistance()) {
            m_mightStartDrag = false;
            m_mousePressed = false;
            auto *data = new QMimeData;
            data->setText(selectedText());
            auto *drag = new QDrag(this);
            drag->setMimeData(data);
            const Qt::DropAction action
                = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            if (action == Qt::MoveAction && drag->target() != this && drag->target() != viewport())
                deleteSelection();
        }
        return;
    }
    if (!m_mousePressed && m_wordStart < 0 && m_paragraphSelectionStart < 0)
        return;
    if (viewport()->rect().contains(point))
        m_autoScrollTimer.stop();
    else if (!m_autoScrollTimer.isActive())
        m_autoScrollTimer.start(100, this);
    const Pos position = positionAt(point);
    if (m_paragraphSelectionStart >= 0) {
        if (position < m_paragraphSelectionStart) {
            m_anchor = m_paragraphSelectionEnd;
            moveCursor(m_store.paragraphStart(m_store.paragraphOf(position)), true);
        } else {
            m_anchor = m_paragraphSelectionStart;
            const Pos paragraph = m_store.paragraphOf(position);
            moveCursor(std::min(m_store.paragraphEnd(paragraph) + 1, m_store.size()), true);
        }
    } else if (m_wordStart >= 0) {
        extendByWords(position, point.x());
    } else {
        if (m_mousePressed)
            moveCursor(position, true);
    }
    viewport()->update();
}

// A drag after a double click, as Qt's boxes take it: the word clicked
// stays selected, and the selection grows by the word under the pointer
// when the pointer is over that word, to its nearer end.
void NoteBox::extendByWords(Pos position, qreal x)
{
    if (position >= m_wordStart && position <= m_wordEnd) {
        m_anchor = m_wordStart;
        moveCursor(m_wordEnd, true);
        return;
    }
    const Pos wordStart = startOfWord(position);
    const Pos wordEnd = endOfWord(wordStart);
    const Line line = lineOf(wordStart);
    if (lineOf(wordEnd) != line || wordEnd == wordStart)
        return;
    const Pos start = m_store.paragraphStart(line.paragraph);
    const qreal startX = m_layout.cursorToX(line.paragraph, line.line,
                                            shownOffset(line.paragraph, wordStart - start));
    const qreal endX = m_layout.cursorToX(line.paragraph, line.line,
                                          shownOffset(line.paragraph, wordEnd - start));
    if (x < startX || x > endX)
        return;
    m_anchor = position < m_wordEnd ? m_wordEnd : m_wordStart;
    moveCursor(x - startX < endX - x ? wordStart : wordEnd, true);
}

void NoteBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (isComposing() && event->button() == Qt::LeftButton) {
        if (const Pos offset = compositionOffsetAt(point); offset >= 0) {
            const QString composed = m_preedit;
            QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(offset));
            if (!isComposing())
                m_endedComposition = composed; // IBus commits it on a click, and resets
            event->accept();
            return;
        }
    }
    if (m_mightStartDrag && event->button() == Qt::LeftButton) {
        m_mightStartDrag = false;
        moveCursor(positionAt(point), false);
    }
    if (m_mousePressed) {
        m_mousePressed = false;
        setPrimarySelection();
    } else if (event->button() == Qt::MiddleButton
               && QGuiApplication::clipboard()->supportsSelection()) {
        finishComposing();
        moveCursor(positionAt(point), false);
        insertFromMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
    }
    if (m_autoScrollTimer.isActive()) {
        m_autoScrollTimer.stop();
        ensureCursorVisible();
    }
}

void NoteBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    finishComposing();
    m_mightStartDrag = false;
    const QPoint point = event->position().toPoint();
    const Pos position = positionAt(point);
    moveCursor(position, false);
    const auto [lineStart, lineEnd] = lineAround(position);
    if (lineEnd > lineStart)
        selectWordAt(position);
    m_tripleClickPoint = point;
    m_tripleClickTimer.start(QApplication::doubleClickInterval(), this);
    setPrimarySelection();
}

void NoteBox::selectWordAt(Pos position)
{
    const Pos start = startOfWord(position);
    const Pos end = endOfWord(start);
    m_wordStart = start;
    m_wordEnd = end;
    moveCursor(start, false);
    moveCursor(end, true);
    viewport()->update();
}

void NoteBox::wheelEvent(QWheelEvent *event)
{
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        scrollLines(-steps * QApplication::wheelScrollLines());
    event->accept();
}

void NoteBox::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        ensureCursorVisible();
        global = viewport()->mapToGlobal(cursorRect().center());
    }
    QMenu *menu = createStandardContextMenu(event->pos());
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
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    add(Translated("&Paste") + ShortcutText(QKeySequence::Paste), "edit-paste", "edit-paste",
        clipboard && clipboard->hasText() && !clipboard->text().isEmpty(), [this] { paste(); });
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

void NoteBox::restartBlinking()
{
    m_sinceInput.restart();
    m_blinkTimer.stop();
    m_cursorOn = hasFocus();
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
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
    if (hasFocus() && !m_blinkTimer.isActive() && flashTime >= 2
        && (m_blinkTimeout == 0 || m_sinceInput.elapsed() < m_blinkTimeout))
        m_blinkTimer.start(flashTime / 2, this);
}

void NoteBox::setCaretInk(const QColor &ink)
{
    if (ink == m_caretInk)
        return;
    m_caretInk = ink;
    m_blinks.clear();
    repaintCaret();
}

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
        if (m_blinkTimeout > 0 && m_sinceInput.elapsed() >= m_blinkTimeout) {
            // The desktop's time is up: the caret stays, and nothing more runs.
            m_blinkTimer.stop();
            m_cursorOn = true;
        } else {
            m_cursorOn = !m_cursorOn;
            if (hasSelection())
                m_cursorOn = m_cursorOn
                    && style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, nullptr, this);
        }
        repaintCaret();
    } else if (event->timerId() == m_tripleClickTimer.timerId()) {
        m_tripleClickTimer.stop();
    } else if (event->timerId() == m_autoScrollTimer.timerId()) {
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        const QRect visible = viewport()->rect();
        if (point.y() < visible.top())
            scrollLines(-1);
        else if (point.y() > visible.bottom())
            scrollLines(1);
        QMouseEvent move(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::LeftButton,
                         Qt::LeftButton, QGuiApplication::keyboardModifiers());
        mouseMoveEvent(&move);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void NoteBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText() && !event->mimeData()->text().isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText() || event->mimeData()->text().isEmpty()) {
        event->ignore();
        return;
    }
    m_dropPosition = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void NoteBox::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropPosition = -1;
    viewport()->update();
}

void NoteBox::dropEvent(QDropEvent *event)
{
    m_dropPosition = -1;
    if (!event->mimeData()->hasText() || event->mimeData()->text().isEmpty()) {
        event->ignore();
        return;
    }
    finishComposing();
    Pos position = positionAt(event->position().toPoint());
    const Pos from = std::min(m_cursor, m_anchor);
    const Pos to = std::max(m_cursor, m_anchor);
    const bool movedHere = event->dropAction() == Qt::MoveAction
        && (event->source() == this || event->source() == viewport());
    if (movedHere && position >= from && position <= to) {
        event->ignore(); // onto itself
        viewport()->update();
        return;
    }
    if (movedHere) {
        deleteSelection();
        if (position > to)
            position -= to - from;
    }
    moveCursor(position, false);
    insertFromMimeData(event->mimeData());
    event->acceptProposedAction();
}

bool NoteBox::focusNextPrevChild(bool next)
{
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
    QPixmap picture(blinkArea.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(viewport()->palette().color(viewport()->backgroundRole()));
    {
        QPainter offscreen(&picture);
        offscreen.translate(-blinkArea.topLeft());
        paintArea(offscreen, blinkArea);
    }
    painter.drawPixmap(blinkArea.topLeft(), picture);
    if (m_blinks.size() >= 2)
        m_blinks.erase(m_blinks.begin());
    m_blinks.emplace_back(blink, std::move(picture));
}

void NoteBox::paintArea(QPainter &painter, const QRect &paintArea)
{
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
    const Pos selectionStart = std::min(m_cursor, m_anchor);
    const Pos selectionEnd = std::max(m_cursor, m_anchor);
    const Pos caretParagraph = m_store.paragraphOf(m_dropPosition >= 0 ? m_dropPosition : m_cursor);

    m_layout.paintStarted();
    Line line = topLine();
    qreal y = topMargin();
    // A line above the top one may reach into the box by a pixel.
    if (Line above = line; y > 0 && line != Line {} && previousLine(above)) {
        y -= lineHeight(above);
        line = above;
    }
    while (y <= area.bottom()) {
        const Pos paragraph = line.paragraph;
        const Pos start = m_store.paragraphStart(paragraph);
        QList<QTextLayout::FormatRange> selections;
        if (selectionEnd > selectionStart) {
            const Pos from = selectionStart - start;
            const Pos to = selectionEnd - start;
            if (from <= m_store.paragraphLength(paragraph) && to > 0)
                selections.append({int(from), int(to - from), selected});
        }
        Pos caret = -1;
        if (paragraph == caretParagraph) {
            if (m_dropPosition >= 0)
                caret = m_dropPosition - start;
            else if (m_cursorOn && (!isComposing() || m_preeditCursorShown))
                caret = shownCaret();
        }
        const qreal bottom = m_layout.draw(&painter, paragraph, line.line, y, area, selections,
                                           caret, caretWidth, m_caretInk);
        if (bottom > area.bottom() || paragraph + 1 >= m_store.paragraphCount())
            break;
        line = {paragraph + 1, 0};
        y = bottom;
    }
    m_layout.paintFinished();
}

} // namespace notebox
