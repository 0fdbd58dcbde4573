// The note box under the mouse: clicks, drags that select, double and
// triple clicks, the wheel, the primary selection, and drag and drop.

#include "notebox.h"
#include "noteboxtext.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace notebox {

namespace {

// A drag offers text when it offers a type the box reads as text: Qt's name
// for text, text in UTF-8 by its own name, or a list of URIs.
bool OffersText(const QMimeData &data)
{
    return data.hasText() || data.hasFormat(QStringLiteral("text/plain;charset=utf-8"));
}

} // namespace

// The composition lies in the caret's paragraph from the shown caret less the caret's own offset
// in it, and both its ends count as inside. With the shown caret at 12, m_preeditCursor 2 and five
// characters composed, it runs from 10 to 15: a point at 13 gives 3, one at 16 gives -1.
NoteBox::Pos NoteBox::compositionOffsetAt(const QPoint &point) const
{
    const Line line = lineAtY(point.y());
    const Pos shown = m_layout.xToCursor(line.paragraph, line.line, point.x());
    const Pos start = shownCaret() - m_preeditCursor;
    if (line.paragraph != blockOf(m_cursor) || shown < start || shown > start + m_preedit.size())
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
        // The composition ends before positionAt is asked below, so that the click is placed in
        // the text as it then stands.
        finishComposing();
    }
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        event->accept(); // its release pastes the primary selection
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mousePressed = true;
    // The third click comes as a plain press while the timer the double click started still runs.
    // It must also be near that click: with a drag distance of 10, a press 4 across and 5 down
    // counts, one 5 and 5 away does not.
    if (m_tripleClickTimer.isActive()
        && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_tripleClickTimer.stop();
        const Pos paragraph = m_store.paragraphOf(m_cursor);
        m_paragraphSelectionStart = m_store.paragraphStart(paragraph);
        // The line break after the paragraph is taken too, but the last paragraph has none. In a
        // store of 12, a paragraph from 0 to 5 is selected to 6, and one from 6 to 12 only to 12.
        m_paragraphSelectionEnd = std::min(m_store.paragraphEnd(paragraph) + 1, m_store.size());
        moveCursor(m_paragraphSelectionStart, false);
        moveCursor(m_paragraphSelectionEnd, true);
    } else {
        const Pos position = positionAt(point);
        if (event->modifiers() == Qt::ShiftModifier) {
            moveCursor(position, true);
        } else if (hasSelection() && position >= std::min(m_cursor, m_anchor)
                   && position <= std::max(m_cursor, m_anchor)) {
            // A press on the selection, its ends included, leaves it standing: the move handler
            // may yet drag it, and a release without a drag puts the caret here instead.
            m_mightStartDrag = true;
            return;
        } else {
            // With the word and the paragraph forgotten, a drag from this press selects by
            // characters.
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
            // Both flags are cleared before the drag runs, as exec does not return until the drag
            // is over and the button's release may never reach mouseReleaseEvent.
            m_mightStartDrag = false;
            m_mousePressed = false;
            auto data = std::make_unique<QMimeData>();
            try {
                data->setText(selectedText());
            } catch (const std::bad_alloc &) {
                Q_EMIT refused(QStringLiteral("Vetäminen"), QStringLiteral("Tekstiä ei vedetty."),
                               QStringLiteral("Muisti ei riittänyt sen kopioimiseen. "
                                              "Muistiinpanot ovat ennallaan."));
                return;
            }
            auto *drag = new QDrag(this);
            // Until here the pointer frees the data if the copying throws; from here the drag owns
            // it.
            drag->setMimeData(data.release());
            const Qt::DropAction action
                = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            // A move within the box is finished by dropEvent, which takes the old text away
            // itself. Deleting here too would remove whatever is selected after that drop.
            if (action == Qt::MoveAction && drag->target() != this && drag->target() != viewport())
                deleteSelection();
        }
        return;
    }
    // After a double click m_mousePressed is false, so it is the remembered word that lets the
    // drag go on.
    if (!m_mousePressed && m_wordStart < 0 && m_paragraphSelectionStart < 0)
        return;
    // Outside the viewport the timer is started only if it is not running, since a restart at
    // every move would keep putting off its next tick.
    if (viewport()->rect().contains(point))
        m_autoScrollTimer.stop();
    else if (!m_autoScrollTimer.isActive())
        m_autoScrollTimer.start(100, this);
    const Pos position = positionAt(point);
    // The paragraph is tried before the word, as a triple click leaves the word of its double
    // click remembered.
    if (m_paragraphSelectionStart >= 0) {
        if (position < m_paragraphSelectionStart) {
            // Dragging upwards, the anchor goes to the far end so that the clicked paragraph stays
            // selected. With 10 to 21 remembered and the pointer at 4 in a paragraph starting at
            // 0, the selection runs from 21 back to 0.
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
    // Back over the clicked word, the selection shrinks to that word again.
    if (position >= m_wordStart && position <= m_wordEnd) {
        m_anchor = m_wordStart;
        moveCursor(m_wordEnd, true);
        return;
    }
    const Pos wordStart = startOfWord(position);
    const Pos wordEnd = endOfWord(wordStart);
    const Line line = lineOf(wordStart);
    // The ends are compared by x on a single line, so a word that wraps, or an empty one, leaves
    // the selection as it was.
    if (lineOf(wordEnd) != line || wordEnd == wordStart)
        return;
    const Pos start = blockStart(line.paragraph);
    const qreal startX = m_layout.cursorToX(line.paragraph, line.line,
                                            shownOffset(line.paragraph, wordStart - start));
    const qreal endX = m_layout.cursorToX(line.paragraph, line.line,
                                          shownOffset(line.paragraph, wordEnd - start));
    if (x < startX || x > endX)
        return;
    // The clicked word was dealt with above, so a position below its end lies before it, and the
    // anchor goes to the end farther from the pointer.
    m_anchor = position < m_wordEnd ? m_wordEnd : m_wordStart;
    // For a word drawn from x 100 to 160, a pointer at 120 takes its start; at 130, halfway, its
    // end.
    moveCursor(x - startX < endX - x ? wordStart : wordEnd, true);
}

void NoteBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (isComposing() && event->button() == Qt::LeftButton) {
        if (const Pos offset = compositionOffsetAt(point); offset >= 0) {
            // Copied first, as the input method may end the composition within the call and
            // m_preedit would no longer hold it.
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
        // No drag came of the press on the selection, so it is an ordinary click after all and the
        // caret moves now.
        moveCursor(positionAt(point), false);
    }
    if (m_mousePressed) {
        m_mousePressed = false;
        setPrimarySelection();
    } else if (event->button() == Qt::MiddleButton
               && QGuiApplication::clipboard()->supportsSelection()) {
        finishComposing();
        moveCursor(positionAt(point), false);
        // Both ends are the caret just placed, so the paste replaces nothing. The text may come
        // later, through arrived.
        pasteFrom(Selection::Primary, m_cursor, m_cursor, event->timestamp());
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
    // An empty line has no word to select, but the timer below still starts, so a third click
    // there selects the paragraph.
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
    // The word's ends are kept beside the selection, as extendByWords needs them after the
    // selection has grown.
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
    // What is short of a full step is carried over, so fine-grained wheels scroll too. Three
    // deltas of 50 give no step at 50 and 100, then one at 150 with 30 left. Division rounds
    // toward zero, so the remainder keeps its sign when scrolling down.
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        scrollLines(-steps * QApplication::wheelScrollLines());
    event->accept();
}

// Over the box a drag is looked at for the types it offers, never for its
// data: the data of another program's drag is asked for once, at the drop.
void NoteBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (OffersText(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!OffersText(*event->mimeData())) {
        event->ignore();
        m_transfers->leaveDrop(this);
        m_dropTaken = false;
        return;
    }
    // Set before takeDrop, as dropArriving reads it for the place where the text is to go.
    m_dropPosition = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
    if (!event->source()) {
        // A drag without a source comes from another program. The callback holds the box weakly
        // and gives an empty Done if the box is gone.
        m_dropTaken
            = m_transfers->takeDrop(this, event->dropAction(), [box = QPointer<NoteBox>(this)] {
                  return box ? box->dropArriving() : Done();
              });
    }
}

void NoteBox::dragLeaveEvent(QDragLeaveEvent *)
{
    m_transfers->leaveDrop(this);
    m_dropTaken = false;
    m_dropPosition = -1;
    viewport()->update();
}

void NoteBox::dropEvent(QDropEvent *event)
{
    m_dropPosition = -1;
    m_transfers->leaveDrop(this);
    // Another program's drop whose text the transfers were to read reached
    // the box after all: its text is not waited for here.
    const bool taken = std::exchange(m_dropTaken, false);
    if ((taken && !event->source()) || !OffersText(*event->mimeData())) {
        event->ignore();
        return;
    }
    finishComposing();
    Pos position = positionAt(event->position().toPoint());
    // The selection's ends are taken before the insertion, as the removal below needs them in the
    // old text's positions.
    const Pos from = std::min(m_cursor, m_anchor);
    const Pos to = std::max(m_cursor, m_anchor);
    const bool movedHere = event->dropAction() == Qt::MoveAction
        && (event->source() == this || event->source() == viewport());
    if (movedHere && position >= from && position <= to) {
        event->ignore(); // onto itself
        viewport()->update();
        return;
    }
    const Pos before = m_store.size();
    if (!insertFromMimeData(event->mimeData(), Work::Dropping, position)) {
        event->ignore(); // refused: nothing moved
        return;
    }
    // Measured by the store's growth, which is what the text after the drop was shifted by.
    const Pos inserted = m_store.size() - before;
    if (movedHere) {
        // The text left its old place only once it was in its new one.
        const Pos shift = position < from ? inserted : 0;
        // Say 10 to 15 is moved. Dropped at 4, the five characters push the old text to 15 to 20,
        // and the caret goes to 9. Dropped at 20, the old text stays at 10 to 15, and its removal
        // brings the caret from 25 back to 20.
        const Pos caret = position < from ? position + inserted : position + inserted - (to - from);
        edit(from + shift, to + shift, QString(), Step::Other, caret);
    }
    event->acceptProposedAction();
}

} // namespace notebox
