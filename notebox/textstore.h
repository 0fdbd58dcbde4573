// The note box's text: UTF-16 code units as pieces of the notes' own
// buffers, and where each paragraph starts.
//
// The text is a NoteText's pieces (see notetext.h): setting a note shares its
// buffers, and reading the text as a note shares the store's, so neither
// copies any text and a page turn costs the same whatever the note holds.
// What is typed goes into a buffer of the store's own, past what any note
// holds, and a paste of more than a few thousand units into a buffer of its
// own, each in the compact one-byte form when it fits. A key at the caret
// changes a piece or two; the list of pieces is copied only when a note
// shares it.
//
// The paragraph index is built as it is asked for, from the start, as far
// as the paragraphs asked for: a note shown needs only its first screen's
// paragraphs found. It has a gap at the last edit, so an edit moves no
// entry. Reading never throws: should memory for the index run out, what
// lies beyond it is found by scanning.
//
// Every replace gives the strong guarantee: one that cannot get its memory
// throws std::bad_alloc having changed nothing.
//
// Paragraphs are separated by '\n' and by nothing else: whoever inserts text
// turns other line ends into '\n' first. Plain C++, no Qt.
#pragma once

#include "notetext.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace notebox {

using Pos = std::ptrdiff_t;

class TextStore
{
public:
    TextStore() = default;
    // Its buffers for typed text are its own to write in.
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    // The note's own buffers become the text. Its line ends must all be '\n'.
    void assign(const NoteText &text);
    void assign(std::u16string_view text);
    void assignLatin1(std::string_view text); // code units 0 to 255, one per byte

    // The text as a note that shares the store's buffers; never throws.
    NoteText note() const { return NoteText(m_text); }
    // Units from..to as a note, sharing the store's buffers.
    NoteText slice(Pos from, Pos to) const;

    Pos size() const { return m_text ? Pos(m_text->size()) : 0; }
    bool empty() const { return size() == 0; }
    char16_t at(Pos position) const
    {
        const NotePieces &text = *m_text;
        std::size_t index = m_hint;
        const auto unit = std::size_t(position);
        if (index >= text.pieces.size() || unit >= text.ends[index]
            || unit < text.ends[index] - text.pieces[index].length)
            m_hint = index = text.pieceAt(unit);
        const NotePiece &piece = text.pieces[index];
        return piece.buffer->at(piece.offset + unit - (text.ends[index] - piece.length));
    }
    // Units from..to into out, which has room for to - from.
    void read(Pos from, Pos to, char16_t *out) const;
    std::u16string text(Pos from, Pos to) const;

    // How many paragraphs: finds every one, reading the whole text once.
    Pos paragraphCount() const;
    // Whether no paragraph follows: finds only as far as the next.
    bool isLastParagraph(Pos paragraph) const;
    Pos paragraphStart(Pos paragraph) const;
    // Where the paragraph's text ends: at its '\n', or at the end of the text.
    Pos paragraphEnd(Pos paragraph) const;
    Pos paragraphLength(Pos paragraph) const
    {
        return paragraphEnd(paragraph) - paragraphStart(paragraph);
    }
    Pos paragraphOf(Pos position) const; // the paragraph that holds the position

    // Replaces removed units from `from` on with the inserted ones; the
    // strong guarantee. A note's text is inserted by sharing its buffers.
    void replace(Pos from, Pos removed, std::u16string_view inserted);
    void replace(Pos from, Pos removed, const NoteText &inserted);

private:
    // Puts the pieces of `middle` in place of from..from+removed.
    void splice(Pos from, Pos removed, const std::vector<NotePiece> &middle);

    // The pieces; null while the text is empty. m_writable is the same
    // list while the store made it itself: changed in place while no note
    // shares it.
    std::shared_ptr<const NotePieces> m_text;
    NotePieces *m_writable = nullptr;
    mutable std::size_t m_hint = 0; // the piece read last

    // Where typed text goes: past m_typedUsed units, which notes may hold.
    struct Typed
    {
        std::shared_ptr<NoteBuffer> buffer;
        std::size_t used = 0;
    };
    Typed m_typedLatin1;
    Typed m_typedWide;

    // Line breaks, all of those before m_scanned: before m_breakGapStart as
    // positions from the start of the text, from m_breakGapEnd on as
    // distances from its end, so an edit moves none of them.
    Pos breakCount() const { return Pos(m_breaks.size()) - (m_breakGapEnd - m_breakGapStart); }
    Pos breakAt(Pos index) const
    {
        return index < m_breakGapStart
            ? m_breaks[std::size_t(index)]
            : size() - m_breaks[std::size_t(index + m_breakGapEnd - m_breakGapStart)];
    }
    Pos firstBreakAtOrAfter(Pos position) const; // among those found
    void moveBreakGap(Pos to);
    // Finds the breaks of the next stretch of text; false at the end, or
    // when there is no memory to keep them.
    bool scanOn() const;
    bool scannedAll() const { return m_scanned >= size(); }
    // Beyond the index: the position of the count-th break from `from` on
    // (0: the first), or -1; and how many breaks from..to holds.
    Pos findBreak(Pos from, Pos count) const;
    Pos countBreaks(Pos from, Pos to) const;

    mutable std::vector<Pos> m_breaks;
    mutable Pos m_breakGapStart = 0;
    mutable Pos m_breakGapEnd = 0;
    mutable Pos m_scanned = 0;
    mutable bool m_indexFull = false; // no memory for more entries
};

// How many line breaks the note holds.
Pos BreakCount(const NoteText &text);

// One change of the text and the selection around it, as undo and redo see it.
struct Edit
{
    enum class Kind {
        Typing, // typed text without a line break: runs of it are undone together
        DeleteBackward, // Backspace: runs of it are undone together
        DeleteForward, // Delete: runs of it are undone together
        Other, // anything else is a step of its own
    };

    Kind kind = Kind::Other;
    Pos position = 0;
    NoteText removed; // sharing the text's buffers
    Pos insertedLength = 0;
    NoteText inserted; // held only while the edit is undone
    Pos anchorBefore = 0;
    Pos cursorBefore = 0;
};

// Undo and redo of the edits made since the text was last set whole.
class EditHistory
{
public:
    // An edit ready to be recorded, with what recording it needs memory for.
    struct Pending
    {
        Edit edit;
        bool joins = false; // to the run before, which becomes `edit`
    };

    void clear();
    // Gets all the memory recording the edit needs; throws std::bad_alloc
    // having changed nothing.
    Pending prepare(Edit edit);
    // Records an edit just made, prepared; cannot fail.
    void record(Pending edit) noexcept;
    // Records an edit just made; joins a run of typing or deleting.
    void record(Edit edit) { record(prepare(std::move(edit))); }
    // Where the last recorded edit may no longer be joined (the caret moved away).
    void closeRun() { m_open = false; }

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_edits.size(); }

    // The edit undo or redo would take next, still counted as it is; null
    // when there is none.
    Edit *nextUndo() { return canUndo() ? &m_edits[m_done - 1] : nullptr; }
    Edit *nextRedo() { return canRedo() ? &m_edits[m_done] : nullptr; }
    // The edit to undo next, now counted as undone; the caller undoes it and
    // keeps its inserted text in it for redo. Null when there is none.
    Edit *stepBack();
    // The edit to redo next, now counted as done; the caller redoes it.
    Edit *stepForward();

private:
    std::vector<Edit> m_edits;
    std::size_t m_done = 0; // edits 0..m_done-1 are done, the rest undone
    bool m_open = false; // the last edit may be joined
};

} // namespace notebox
