// The note box's text: UTF-16 code units in a gap buffer, and where each
// paragraph starts.
//
// A key typed at the caret costs the same whatever the text holds: the gap
// sits at the caret, so an insertion or deletion there moves nothing, and the
// paragraph index has a gap of its own at the same place. Only moving the gap
// costs, once, in proportion to how far it moves.
//
// Paragraphs are separated by '\n' and by nothing else: whoever inserts text
// turns other line ends into '\n' first. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace notebox {

using Pos = std::ptrdiff_t;

class TextStore
{
public:
    TextStore() = default;

    void assign(std::u16string_view text);
    void assignLatin1(std::string_view text); // code units 0 to 255, one per byte

    Pos size() const { return Pos(m_units.size()) - gapLength(); }
    bool empty() const { return size() == 0; }
    char16_t at(Pos position) const
    {
        return m_units[std::size_t(position < m_gapStart ? position : position + gapLength())];
    }
    // Units from..to into out, which has room for to - from.
    void read(Pos from, Pos to, char16_t *out) const;
    std::u16string text(Pos from, Pos to) const;
    // The whole text, contiguous: moves the gap to the end.
    std::u16string_view view();

    Pos paragraphCount() const { return breakCount() + 1; }
    Pos paragraphStart(Pos paragraph) const
    {
        return paragraph == 0 ? 0 : breakAt(paragraph - 1) + 1;
    }
    // Where the paragraph's text ends: at its '\n', or at the end of the text.
    Pos paragraphEnd(Pos paragraph) const
    {
        return paragraph == breakCount() ? size() : breakAt(paragraph);
    }
    Pos paragraphLength(Pos paragraph) const
    {
        return paragraphEnd(paragraph) - paragraphStart(paragraph);
    }
    Pos paragraphOf(Pos position) const; // the paragraph that holds the position

    // Replaces removed units from `from` on with the inserted ones.
    void replace(Pos from, Pos removed, std::u16string_view inserted);

private:
    Pos gapLength() const { return m_gapEnd - m_gapStart; }
    void moveGap(Pos to);
    void reserveGap(Pos needed);

    // Line breaks: before m_breakGapStart as positions from the start of the
    // text, from m_breakGapEnd on as distances from its end, so an edit moves
    // none of them.
    Pos breakCount() const { return Pos(m_breaks.size()) - (m_breakGapEnd - m_breakGapStart); }
    Pos breakAt(Pos index) const
    {
        return index < m_breakGapStart
            ? m_breaks[std::size_t(index)]
            : size() - m_breaks[std::size_t(index + m_breakGapEnd - m_breakGapStart)];
    }
    Pos firstBreakAtOrAfter(Pos position) const;
    void moveBreakGap(Pos to);
    void indexBreaks();

    std::vector<char16_t> m_units;
    Pos m_gapStart = 0;
    Pos m_gapEnd = 0;
    std::vector<Pos> m_breaks;
    Pos m_breakGapStart = 0;
    Pos m_breakGapEnd = 0;
};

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
    std::u16string removed;
    Pos insertedLength = 0;
    std::u16string inserted; // held only while the edit is undone
    Pos anchorBefore = 0;
    Pos cursorBefore = 0;
};

// Undo and redo of the edits made since the text was last set whole.
class EditHistory
{
public:
    void clear();
    // Records an edit just made; joins a run of typing or deleting.
    void record(Edit edit);
    // Where the last recorded edit may no longer be joined (the caret moved away).
    void closeRun() { m_open = false; }

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_edits.size(); }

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
