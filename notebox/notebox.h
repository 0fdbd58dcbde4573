// The multi-line text box of a layout: the note box.
//
// It looks and behaves as Qt's plain text box does (the same frame, colours,
// font, margins, caret and selection, the same keys and mouse, undo and redo,
// the clipboard, input methods and dead keys, right-to-left text, the
// context menu in the program's language, a screen reader's view of its text
// and caret), with no scroll bars and wrapping at its right edge. What it
// does differently is cost: it keeps its text in a gap buffer and lays out
// only the lines it shows (see notelayout.h), so a key, a page turn or a
// blink of the caret costs the same whatever the note holds, and the caret's
// blink repaints the caret alone.
//
// Its text is kept exactly as typed, with '\n' as the one line end: a line
// end that arrives in another form (CR LF, a lone CR, U+2028 or U+2029, or
// Shift+Enter, which types U+2028 in Qt's boxes) becomes '\n'.
#pragma once

#include "notelayout.h"
#include "textstore.h"
#include "transfers.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>
#include <optional>
#include <string_view>
#include <vector>

class QMenu;
class QMimeData;

namespace notebox {

class NoteBox final : public QAbstractScrollArea, private notebox::LayoutSource
{
    Q_OBJECT

public:
    using Pos = notebox::Pos;

    explicit NoteBox(QWidget *parent = nullptr);
    ~NoteBox() override;

    // The whole text, set anew: the caret at the start, the history of undo
    // and redo cleared, one change reported.
    void setPlainText(const QString &text);
    // The note's own buffers become the text, unless a line end in it must
    // become '\n' first.
    void setNote(const NoteText &text);
    void clear() { setPlainText(QString()); }
    QString toPlainText() const;
    // The whole text as a note, sharing the box's buffers: it copies no text.
    NoteText note() const { return m_store.note(); }
    Pos textLength() const { return m_store.size(); }
    QString textRange(Pos from, Pos to) const;

    // Inserts at the caret, replacing the selection, as a paste would.
    void insertPlainText(const QString &text);
    // The text from..to replaced, the caret after it; one step of undo.
    void replaceText(Pos from, Pos to, const QString &text);

    Pos cursorPosition() const { return m_cursor; }
    Pos anchorPosition() const { return m_anchor; }
    void setCursorPosition(Pos position, bool keepAnchor = false);
    bool hasSelection() const { return m_cursor != m_anchor; }
    QString selectedText() const;
    void selectAll();

    void undo();
    void redo();
    bool isUndoAvailable() const { return m_history.canUndo(); }
    bool isRedoAvailable() const { return m_history.canRedo(); }
    void cut();
    void copy();
    // Another program's text comes when it has come, at the place it was
    // pasted, whatever is typed meanwhile (see transfers.h).
    void paste();
    // Texts still on their way from other programs, in the order asked.
    bool isPasting() const { return !m_arrivals.empty(); }
    // The text is about to be replaced (a page turn): what is on its way may
    // come for a moment yet, while no input is taken; what has not come by
    // then is given up, and the user told.
    void finishPasting();
    // Where other programs' text comes from: the desktop's unless set.
    void setTransfers(Transfers &transfers) { m_transfers = &transfers; }

    // Text being composed in an input method, not yet part of the text.
    bool isComposing() const { return !m_preedit.isEmpty(); }
    // Ends the composition: its text as shown becomes part of the text here.
    void finishComposing();

    bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }

    // After this long without input the caret stops blinking and stays
    // shown; 0 blinks on for ever.
    void setCaretBlinkTimeout(int milliseconds);
    // The caret inverts what it stands on; in this colour instead, if valid.
    void setCaretInk(const QColor &ink);

    QMenu *createStandardContextMenu();
    QMenu *createStandardContextMenu(const QPoint &position);

    // What is shown, for screen readers and tests, in viewport coordinates.
    QRect cursorRect() const;
    QRect characterRect(Pos position) const;
    Pos positionAt(const QPoint &point) const;
    Pos paragraphCount() const { return m_store.paragraphCount(); }
    Pos paragraphStartPosition(Pos paragraph) const { return m_store.paragraphStart(paragraph); }
    Pos paragraphOfPosition(Pos position) const { return m_store.paragraphOf(position); }
    // The visual line around a position: where it starts and ends.
    std::pair<Pos, Pos> lineAround(Pos position) const;
    // How many lines a paragraph wraps into (lays it out whole).
    Pos lineCount(Pos paragraph) const;

Q_SIGNALS:
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();
    // Something asked of the box was not done and its text is as it was
    // (memory ran out, another program did not give its text): a title, what
    // was not done and why, in the user's words.
    void refused(const QString &title, const QString &what, const QString &why);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Line
    {
        Pos paragraph = 0; // the block (see blockOf)
        Pos line = 0; // in the block
        friend auto operator<=>(const Line &, const Line &) = default;
    };
    enum class Step { Typing, Backspace, Delete, Other, Undo, Redo };
    // What the box is doing, for the words of a refusal.
    enum class Work { Editing, Pasting, Dropping };
    struct WorkScope
    {
        WorkScope(Work &work, Work now)
            : m_work(work)
            , m_before(work)
        {
            work = now;
        }
        ~WorkScope() { m_work = m_before; }
        Work &m_work;
        Work m_before;
    };

    // The text as it is laid out: in blocks, each laid out as a paragraph
    // of its own. A paragraph is one block, unless it is longer than two
    // segments: then each segment of it is one, cut at a space about
    // SegmentLength units apart, so that a line of megabytes costs what the
    // segment shown costs; the line before the cut ends there. A block is
    // numbered paragraph * BlocksPerParagraph + segment. The lines shown
    // (Line) are the blocks'; words, selections by paragraph and screen
    // readers see the paragraphs.
    static constexpr Pos SegmentLength = 64 * 1024;
    static constexpr Pos BlocksPerParagraph = Pos(1) << 20;
    Pos segmentCount(Pos paragraph) const;
    Pos segmentStart(Pos paragraph, Pos segment) const; // in the paragraph
    Pos blockOf(Pos position) const;
    Pos blockStart(Pos block) const;
    Pos blockEnd(Pos block) const; // at the paragraph's '\n', or the next block's start
    Pos blockLength(Pos block) const { return blockEnd(block) - blockStart(block); }
    bool isLastBlock(Pos block) const;
    Pos nextBlock(Pos block) const;
    Pos previousBlock(Pos block) const;

    // notebox::LayoutSource: the blocks as shown, the composition in its own.
    Pos paragraphLength(Pos block) const override;
    QString paragraphText(Pos block, Pos from, Pos to) const override;
    char16_t paragraphUnit(Pos block, Pos offset) const override;
    QList<QTextLayout::FormatRange> paragraphFormats(Pos block) const override;
    Pos directionParagraph(Pos block) const override;

    void textReset(Pos oldLength);
    // caretAfter: the caret and the selection go where the text they stood
    // on went, after the inserted text where they stood in or at the
    // replaced part.
    static constexpr Pos KeepSelection = -2;
    // Replaces from..to with text (its line ends made '\n' already); the
    // caret after it, or at caretAfter. An edit that does not fit in memory
    // is refused whole: nothing changes, the user is told, and it returns false.
    bool edit(Pos from, Pos to, const QString &text, Step step, Pos caretAfter = -1);
    // The same, the inserted text either units or a note shared. Throws
    // std::bad_alloc having changed nothing, when it cannot get the memory for
    // the text, its history or its lines.
    void change(Pos from, Pos to, std::u16string_view units, const NoteText *note, Step step,
                Pos caretAfter);
    void refuseForMemory();
    void reportEdit(Pos from, const NoteText &removed, Pos insertedLength);
    void moveCursor(Pos position, bool keepAnchor);
    void caretMoved(Pos oldCursor, Pos oldAnchor);
    bool cursorMoveKey(QKeyEvent *event);
    bool copySelection();
    // Its text in place of the selection, or at `at`; false if none was inserted.
    bool insertFromMimeData(const QMimeData *source, Work work = Work::Pasting, Pos at = -1);

    // Text on its way from another program, to replace from..to (which move
    // with the edits made meanwhile) when it comes.
    struct Arrival
    {
        quint64 id = 0;
        Pos from = 0;
        Pos to = 0;
        Work work = Work::Pasting;
        Selection selection = Selection::Clipboard;
        std::unique_ptr<Transfer> transfer;
    };
    void pasteFrom(Selection selection, Pos from, Pos to, unsigned long time);
    Done arrival(Selection selection, Work work, Pos from, Pos to);
    bool arrived(quint64 id, Received received);
    // The places still waiting for text, across an edit of from..from+removed.
    void moveArrivals(Pos from, Pos removed, Pos inserted);
    void abandonArrivals(bool tell);
    void tellNotArrived(const Arrival &arrival, const Received &received);
    Done dropArriving();
    void deleteSelection();
    void deleteBackward();
    Pos compositionOffsetAt(const QPoint &point) const; // -1 outside it
    void setPrimarySelection();

    // Positions as shown: in the block that holds a composition, the text
    // after the caret stands after the composition.
    Pos shownOffset(Pos block, Pos offset) const;
    Pos textOffset(Pos block, Pos shown) const;
    Pos shownCaret() const;
    Line lineOf(Pos position) const;
    Line caretLine() const;

    void syncWidth() const;
    Line topLine() const; // the first line shown, within the text
    bool nextLine(Line &line) const;
    bool previousLine(Line &line) const;
    qreal lineHeight(const Line &line) const;
    qreal topMargin() const;
    // The line's top in the viewport, if it is within reach of the viewport.
    std::optional<qreal> lineTop(const Line &line) const;
    Line lineAtY(qreal y, qreal *top = nullptr) const;

    Line clampedTop(const Line &top) const;
    void scrollTo(const Line &top);
    void ensureCursorVisible();
    void scrollLines(int lines);
    void pageUpDown(bool down, bool keepAnchor);

    // Positions a key moves to.
    Pos previousCharacter(Pos position) const;
    Pos nextCharacter(Pos position) const;
    Pos previousWord(Pos position) const;
    Pos nextWord(Pos position) const;
    Pos startOfWord(Pos position) const;
    Pos endOfWord(Pos position) const;
    Pos verticalMove(Pos position, bool down) const;
    Pos startOfLine(Pos position) const;
    Pos endOfLine(Pos position) const;
    bool paragraphIsRightToLeft(Pos position) const;
    void rememberX();

    QRectF caretRectF() const;
    QRect caretArea() const; // what a blink repaints
    void repaintCaret();
    void paintArea(QPainter &painter, const QRect &area);
    void restartBlinking();
    void stopBlinking();
    void finishedAnything();
    void updateLayoutWidth();
    void selectWordAt(Pos position);
    void extendByWords(Pos position, qreal x);

    mutable notebox::TextStore m_store; // reading it whole moves its gap, nothing else
    notebox::EditHistory m_history;
    Work m_work = Work::Editing;
    mutable notebox::NoteLayout m_layout;
    Pos m_cursor = 0;
    Pos m_anchor = 0;
    qreal m_x = -1; // the caret's x kept for Up and Down
    qreal m_pageY = 0; // the caret's y kept over Page Up and Page Down
    bool m_pageYValid = false;
    Line m_top; // the first line shown
    qreal m_topY = 4; // where it is shown

    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCursorShown = true;
    QList<QTextLayout::FormatRange> m_preeditFormats; // in the composition's offsets
    // The text of a composition ended here, which the input method may still
    // send: some engines (the Korean ones) answer the reset that ends a
    // composition by committing it once more, a moment later.
    QString m_endedComposition;
    bool m_finishing = false; // finishComposing() is asking the input method to end it

    bool m_tabChangesFocus = false;
    bool m_cursorOn = false;
    QBasicTimer m_blinkTimer;
    int m_blinkTimeout = 0;
    QColor m_caretInk;
    QElapsedTimer m_sinceInput;
    // What a blink paints, the caret shown and not: kept from the paint of
    // it, so that at rest a blink draws no text. Any other paint drops it.
    struct Blink
    {
        QRect area;
        Pos cursor = -1;
        Pos anchor = -1;
        Line top;
        bool caretShown = false;
        bool focus = false;
        friend bool operator==(const Blink &, const Blink &) = default;
    };
    std::vector<std::pair<Blink, QPixmap>> m_blinks;

    // Mouse selection.
    QBasicTimer m_tripleClickTimer;
    QPoint m_tripleClickPoint;
    QPoint m_pressPoint;
    bool m_mousePressed = false;
    bool m_mightStartDrag = false;
    Pos m_wordStart = -1; // the word a double click selected, extended by a drag
    Pos m_wordEnd = -1;
    Pos m_paragraphSelectionStart = -1; // the paragraph a triple click selected
    Pos m_paragraphSelectionEnd = -1;
    QBasicTimer m_autoScrollTimer;
    Pos m_dropPosition = -1;
    bool m_dropTaken = false; // another program's drag, whose drop the transfers take
    Transfers *m_transfers = &DesktopTransfers();
    std::vector<Arrival> m_arrivals;
    quint64 m_nextArrival = 1;
    // While an arrival lands: those asked after it at its place go after its text.
    std::size_t m_landing = std::size_t(-1);
    Pos m_primaryAnchor = -1; // the selection last offered as the primary selection
    Pos m_primaryCursor = -1;
    int m_wheelRemainder = 0;
};

} // namespace notebox
