// The note box's keys: where each key moves the caret, and the keys typed,
// edited with and turned into moves.

#include "notebox.h"
#include "noteboxtext.h"
#include "textmoves.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <algorithm>

namespace notebox {

namespace {

// What Qt's text boxes take as a character typed (QInputControl's rule).
bool AcceptableInput(const QKeyEvent *event)
{
    // Only the start of the text is judged, and the order of the tests counts: format characters
    // are let in before Ctrl is looked at, everything else after it.
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // A format character such as the zero width joiner does not count as printable, so isPrint()
    // further down would turn it away.
    if (c.category() == QChar::Other_Format)
        return true;
    // Compared as a whole, not bit by bit: Ctrl and Ctrl+Shift refuse the text, while Ctrl+Alt,
    // which AltGr can be reported as, still types.
    if (event->modifiers() == Qt::ControlModifier
        || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse)
        return true;
    // Half a pair is not printable by itself. A letter beyond U+FFFF, such as U+1F600, comes as
    // D83D DE00 and is known by both halves.
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return true;
    // Tab is a control character, so isPrint() refuses it and it needs its own test. Other control
    // characters end here as false.
    return c == u'\t';
}

// Keys a text box keeps for itself even when a shortcut would take them.
bool CommonTextEditShortcut(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier
        || modifiers == Qt::KeypadModifier) {
        // Qt numbers the keys that stand for characters below Key_Escape, so this takes letters,
        // digits and signs, with or without Shift.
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
        // Other special keys, such as the function keys, stop here and are not tried against the
        // standard keys below.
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

} // namespace

// The layout knows blocks, not paragraphs: a long paragraph is laid out as several segments, so
// the position is turned into its block first.
bool NoteBox::paragraphIsRightToLeft(Pos position) const
{
    return m_layout.rightToLeft(blockOf(position));
}

// This and the five functions after it walk the stored text, where a composition in progress is
// not counted. Offsets from the layout do count it and must go through textOffset() before they
// are used here.
NoteBox::Pos NoteBox::previousCharacter(Pos position) const
{
    return PreviousCharacter(m_store, position);
}

NoteBox::Pos NoteBox::nextCharacter(Pos position) const
{
    return NextCharacter(m_store, position);
}

NoteBox::Pos NoteBox::nextWord(Pos position) const
{
    return NextWord(m_store, position);
}

NoteBox::Pos NoteBox::previousWord(Pos position) const
{
    return PreviousWord(m_store, position);
}

NoteBox::Pos NoteBox::startOfWord(Pos position) const
{
    return StartOfWord(m_store, position);
}

NoteBox::Pos NoteBox::endOfWord(Pos position) const
{
    return EndOfWord(m_store, position);
}

// Keeps the x at which the caret is drawn, composition included, as the column for moves up and
// down. A negative m_x means that no column is kept.
void NoteBox::rememberX()
{
    const Line line = caretLine();
    m_x = m_layout.cursorToX(line.paragraph, line.line, shownCaret());
}

// Needs m_x set, by rememberX(), beforehand. On the first line going up, or the last going down,
// the position comes back unchanged.
NoteBox::Pos NoteBox::verticalMove(Pos position, bool down) const
{
    Line line = lineOf(position);
    if (!(down ? nextLine(line) : previousLine(line)))
        return position;
    // The layout answers in shown offsets, which count the composition's letters; textOffset()
    // takes them out again, and a place within the composition becomes the caret's.
    const Pos shown = m_layout.xToCursor(line.paragraph, line.line, m_x);
    return blockStart(line.paragraph) + textOffset(line.paragraph, shown);
}

NoteBox::Pos NoteBox::startOfLine(Pos position) const
{
    // A letter too long for one line is shown in pieces; Home goes to its start.
    const Pos start = lineAround(position).first;
    // From inside a letter, a step forward and one back land on its start; from a letter's start
    // they come back to the same place. A paragraph's start needs no such step.
    return start == m_store.paragraphStart(m_store.paragraphOf(start))
        ? start
        : previousCharacter(nextCharacter(start));
}

NoteBox::Pos NoteBox::endOfLine(Pos position) const
{
    const Line line = lineOf(position);
    const notebox::LineGeometry &geometry = m_layout.line(line.paragraph, line.line);
    const Pos start = blockStart(line.paragraph);
    const Pos blockEnds = blockEnd(line.paragraph);
    // With "hello world" broken after the space, the first line has start 0 and length 6, so end
    // is 6, which is also where the next line starts. The test below finds the space at 5 and
    // gives 5. On the paragraph's last line a space at the end is kept, and End goes past it.
    Pos end = start + textOffset(line.paragraph, geometry.start + geometry.length);
    // A line that broke at a space ends before it, on the line itself; so
    // does the last line of a segment, cut after a space.
    if (geometry.length > 0
        && (m_layout.hasLine(line.paragraph, line.line + 1)
            || blockEnds < m_store.paragraphEnd(m_store.paragraphOf(start)))
        && QChar(m_store.at(end - 1)).isSpace())
        --end;
    // The letter steps below are taken only strictly inside the block, so that they cannot lead
    // out of it.
    end = std::min(end, blockEnds);
    // A letter too long for one line is shown in pieces; End goes past it.
    if (end > start && end < blockEnds)
        end = nextCharacter(previousCharacter(end));
    return end;
}

// Returns false before anything is changed when the key is no move, which lets keyPressEvent() try
// its other meanings. On true the caret has been dealt with, even if it had nowhere to go.
bool NoteBox::cursorMoveKey(QKeyEvent *event)
{
    // Right and Left here mean forward and backward in the text, as nextCharacter() and
    // previousCharacter() go, not sides of the screen.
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
        // True for the Select keys: the anchor stays and the selection reaches to the new caret.
        bool keepAnchor;
    };
    // Searched from the top, and the first match wins: if a platform gives one key to two of these
    // moves, the earlier row decides. The page keys are not here, as keyPressEvent() takes them
    // first.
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
    // Both come before the caret is read: Home, End, Up and Down go by the layout's lines, and
    // those depend on the width set here.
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
                // Without this break the next pair would swap the move back: Right becomes Left,
                // and the second pair would make it Right again.
                break;
            }
    }
    // Stays the caret's own place for a move that finds no line to go to.
    Pos position = m_cursor;
    bool keepX = false;
    // Left and Right without Shift end a selection at its edge, as in Qt's boxes.
    const bool collapse = hasSelection() && !binding->keepAnchor && op == binding->op;
    switch (op) {
    case None:
        break;
    case Right:
        // With the anchor at 3 and the caret at 8, Right gives 8 and Left gives 3, whichever end
        // the caret is on.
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
        // The whole paragraph's start, not that of the segment that blockOf() would find; the same
        // goes for its end below.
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
        // Taken only at the first of a run of moves up or down, so that passing through a short
        // line does not lose the column.
        if (m_x < 0)
            rememberX();
        Line line = caretLine();
        // Only asks whether there is a line to go to, stepping a local copy; verticalMove() finds
        // the line again from the caret.
        const bool moves = op == Down ? nextLine(line) : previousLine(line);
        if (moves)
            position = verticalMove(m_cursor, op == Down);
        else if (binding->keepAnchor)
            position = op == Down ? m_store.size() : 0; // selecting on to the very end
        break;
    }
    }
    moveCursor(position, binding->keepAnchor);
    // A move of another kind ends the run, and the next Up or Down takes its column afresh.
    if (!keepX)
        m_x = -1;
    ensureCursorVisible();
    return true;
}

bool NoteBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting the override makes Qt send the key here as an ordinary key press instead of
        // setting off a shortcut.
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

// The first branch that matches wins. Plain typing is tried last, so a key that has a command or a
// move never enters its text. Most branches fall through to the common ending; Select All, Copy
// and unknown keys return before it.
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
        // Done here because the return below skips the call in the common ending.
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
        // With the anchor at 9 and the caret at 4, the text from 4 to 9 is replaced; with no
        // selection the range is empty and the line end is just inserted. Both kinds of separator
        // put in the same "\n".
        edit(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor), QStringLiteral("\n"),
             Step::Other);
    } else if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo) {
        redo();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        // Ctrl+Shift+Insert pastes the primary selection where the platform has one; other Paste
        // keys read the clipboard.
        const bool primary = QGuiApplication::clipboard()->supportsSelection()
            && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
            && event->key() == Qt::Key_Insert;
        pasteFrom(primary ? Selection::Primary : Selection::Clipboard, std::min(m_cursor, m_anchor),
                  std::max(m_cursor, m_anchor), event->timestamp());
    } else if (event == QKeySequence::Delete) {
        finishComposing();
        if (hasSelection())
            deleteSelection();
        else
            edit(m_cursor, nextCharacter(m_cursor), QString(), Step::Delete);
    } else if (event == QKeySequence::DeleteEndOfWord || event == QKeySequence::DeleteStartOfWord) {
        finishComposing();
        // Without a selection, the anchor is put at the word's edge to make one, so a single
        // deletion serves both cases. An existing selection is deleted as it is, whatever the
        // word.
        if (!hasSelection())
            m_anchor = event == QKeySequence::DeleteEndOfWord ? nextWord(m_cursor)
                                                              : previousWord(m_cursor);
        deleteSelection();
    } else if (event == QKeySequence::DeleteEndOfLine) {
        finishComposing();
        // The paragraph's end, not that of the line on the screen: in a wrapped paragraph the
        // lines below the caret's go too.
        const Pos end = m_store.paragraphEnd(m_store.paragraphOf(m_cursor));
        if (!hasSelection())
            m_anchor = m_cursor == end - 1 ? nextCharacter(m_cursor) : end;
        deleteSelection();
    } else if (AcceptableInput(event)) {
        finishComposing();
        edit(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor),
             NormalizedLineEnds(event->text()), Step::Typing);
    } else {
        // An ignored key event is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    // The common ending, after the caret and text have changed, so that the selection handed over
    // and the place scrolled to are the new ones.
    setPrimarySelection();
    event->accept();
    restartBlinking();
    ensureCursorVisible();
}

} // namespace notebox
