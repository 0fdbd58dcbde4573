/*
 * Keeps a text of UTF-16 units that can be edited in place, and a history of edits to step
 * through. The units lie in one vector with a movable gap, so an edit close to the gap shifts few
 * of them. Line breaks lie in a second vector with its own gap: those before it are stored as
 * positions, those after it as distances from the text's end, which stay true when the text
 * between changes. replace() brings both gaps to the edit; the history never touches the text
 * itself.
 */
#include "textstore.h"

#include <algorithm>
#include <cstring>

namespace notebox {

namespace {

// Room left for typing after the text is set or the gap runs out.
Pos SpareRoom(Pos size)
{
    // Growing with the size keeps full copies rare in a large text: 160000 units get 10000 spare,
    // while anything up to 65536 gets 4096.
    return std::max<Pos>(4096, size / 16);
}

} // namespace

void TextStore::assign(std::u16string_view text)
{
    // The new vector is filled before the old one is let go, so the text may be a view of this
    // store's own units.
    const Pos length = Pos(text.size());
    std::vector<char16_t> units(std::size_t(length + SpareRoom(length)));
    std::copy(text.begin(), text.end(), units.begin());
    m_units = std::move(units);
    m_gapStart = length;
    m_gapEnd = Pos(m_units.size());
    indexBreaks();
}

void TextStore::assignLatin1(std::string_view text)
{
    const Pos length = Pos(text.size());
    std::vector<char16_t> units(std::size_t(length + SpareRoom(length)));
    // Without the cast through unsigned char, a byte such as 0xE9 would be sign-extended to 0xFFE9
    // where char is signed.
    std::transform(text.begin(), text.end(), units.begin(),
                   [](char byte) { return char16_t(static_cast<unsigned char>(byte)); });
    m_units = std::move(units);
    m_gapStart = length;
    m_gapEnd = Pos(m_units.size());
    indexBreaks();
}

// Needs the text gap at the end, as it scans only the units before it. The break gap is left empty
// and last, so every entry is a plain position.
void TextStore::indexBreaks()
{
    m_breaks.clear();
    const char16_t *units = m_units.data();
    for (Pos i = 0; i < m_gapStart; ++i)
        if (units[i] == u'\n')
            m_breaks.push_back(i);
    m_breakGapStart = m_breakGapEnd = Pos(m_breaks.size());
}

// With the gap at 5, reading 3 to 8 copies two units from before it and three from after it.
void TextStore::read(Pos from, Pos to, char16_t *out) const
{
    const char16_t *units = m_units.data();
    if (from < m_gapStart) {
        const Pos before = std::min(to, m_gapStart);
        std::memcpy(out, units + from, std::size_t(before - from) * sizeof(char16_t));
        out += before - from;
        from = before;
    }
    if (from < to)
        std::memcpy(out, units + from + gapLength(), std::size_t(to - from) * sizeof(char16_t));
}

std::u16string TextStore::text(Pos from, Pos to) const
{
    std::u16string text(std::size_t(to - from), u'\0');
    read(from, to, text.data());
    return text;
}

// The view holds only until the next change to the text, which may move the units or replace their
// vector.
std::u16string_view TextStore::view()
{
    moveGap(size());
    return std::u16string_view(m_units.data(), std::size_t(size()));
}

void TextStore::moveGap(Pos to)
{
    char16_t *units = m_units.data();
    if (to < m_gapStart) {
        const Pos count = m_gapStart - to;
        // The two ranges overlap when more units move than the gap is long, hence memmove.
        std::memmove(units + m_gapEnd - count, units + to, std::size_t(count) * sizeof(char16_t));
        m_gapStart -= count;
        m_gapEnd -= count;
    } else if (to > m_gapStart) {
        const Pos count = to - m_gapStart;
        std::memmove(units + m_gapStart, units + m_gapEnd, std::size_t(count) * sizeof(char16_t));
        m_gapStart += count;
        m_gapEnd += count;
    }
}

void TextStore::reserveGap(Pos needed)
{
    if (gapLength() >= needed)
        return;
    const Pos length = size();
    const Pos gap = needed + SpareRoom(length + needed);
    std::vector<char16_t> units(std::size_t(length + gap));
    std::copy(m_units.begin(), m_units.begin() + m_gapStart, units.begin());
    std::copy(m_units.begin() + m_gapEnd, m_units.end(), units.begin() + m_gapStart + gap);
    m_units = std::move(units);
    m_gapEnd = m_gapStart + gap;
}

// Gives breakCount() when no break follows. With breaks at 3 and 7, position 3 gives 0, 4 gives 1
// and 8 gives 2; so a break belongs to the paragraph it ends.
Pos TextStore::firstBreakAtOrAfter(Pos position) const
{
    Pos low = 0;
    Pos high = breakCount();
    while (low < high) {
        const Pos middle = low + (high - low) / 2;
        if (breakAt(middle) < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

Pos TextStore::paragraphOf(Pos position) const
{
    return firstBreakAtOrAfter(position);
}

// Each entry that crosses the gap is turned from position to distance or back by the same
// subtraction. It relies on size() still being the length the distances were stored for, so it
// must run before the text changes length.
void TextStore::moveBreakGap(Pos to)
{
    const Pos gap = m_breakGapEnd - m_breakGapStart;
    const Pos length = size();
    if (to < m_breakGapStart) {
        // Going down, no entry is overwritten before it is read; the other direction goes up for
        // the same reason.
        for (Pos i = m_breakGapStart - 1; i >= to; --i)
            m_breaks[std::size_t(i + gap)] = length - m_breaks[std::size_t(i)];
    } else {
        for (Pos i = m_breakGapStart; i < to; ++i)
            m_breaks[std::size_t(i)] = length - m_breaks[std::size_t(i + gap)];
    }
    m_breakGapStart = to;
    m_breakGapEnd = to + gap;
}

void TextStore::replace(Pos from, Pos removed, std::u16string_view inserted)
{
    // The line breaks in the removed part go, with the break gap where they were.
    const Pos firstRemoved = firstBreakAtOrAfter(from);
    const Pos pastRemoved = firstBreakAtOrAfter(from + removed);
    moveBreakGap(firstRemoved);
    // In "a\nb\nc", removing the unit at 1 drops the first break; the second, stored as 2 from the
    // end, then reads as 4 - 2 = 2.
    m_breakGapEnd += pastRemoved - firstRemoved;

    moveGap(from);
    // The removed units now stand right after the gap, so widening it drops them and gives their
    // room to the insertion.
    m_gapEnd += removed;
    const Pos count = Pos(inserted.size());
    reserveGap(count);
    std::copy(inserted.begin(), inserted.end(), m_units.begin() + m_gapStart);
    m_gapStart += count;

    // The inserted line breaks, in order, before the break gap: from + i is
    // where each now stands, and every break after the gap counts from the end.
    for (Pos i = 0; i < count; ++i) {
        if (inserted[std::size_t(i)] != u'\n')
            continue;
        if (m_breakGapStart == m_breakGapEnd) {
            const Pos room = std::max<Pos>(64, breakCount() / 8);
            m_breaks.insert(m_breaks.begin() + m_breakGapStart, std::size_t(room), 0);
            m_breakGapEnd += room;
        }
        m_breaks[std::size_t(m_breakGapStart++)] = from + i;
    }
}

void EditHistory::clear()
{
    m_edits.clear();
    m_done = 0;
    m_open = false;
}

// A new edit discards those undone, then joins the last one if it continues it. Typing at 6 after
// one unit typed at 5 does; typing over removed text starts an edit of its own.
void EditHistory::record(Edit edit)
{
    m_edits.resize(m_done);
    if (m_open && !m_edits.empty() && m_edits.back().kind == edit.kind) {
        Edit &last = m_edits.back();
        switch (edit.kind) {
        case Edit::Kind::Typing:
            if (edit.removed.empty() && last.position + last.insertedLength == edit.position) {
                last.insertedLength += edit.insertedLength;
                return;
            }
            break;
        case Edit::Kind::DeleteBackward:
            if (last.insertedLength == 0 && edit.insertedLength == 0
                && edit.position + Pos(edit.removed.size()) == last.position) {
                // Deleting backward from 5 and then from 4 removes the earlier unit second, so it
                // goes in front.
                last.removed.insert(0, edit.removed);
                last.position = edit.position;
                return;
            }
            break;
        case Edit::Kind::DeleteForward:
            if (last.insertedLength == 0 && edit.insertedLength == 0
                && edit.position == last.position) {
                last.removed += edit.removed;
                return;
            }
            break;
        case Edit::Kind::Other:
            break;
        }
    }
    m_open = edit.kind != Edit::Kind::Other;
    m_edits.push_back(std::move(edit));
    m_done = m_edits.size();
}

// The pointer is into the list and holds only until the next record() or clear(). Closing the last
// edit keeps later typing from joining one that was stepped over.
Edit *EditHistory::stepBack()
{
    if (!canUndo())
        return nullptr;
    m_open = false;
    return &m_edits[--m_done];
}

Edit *EditHistory::stepForward()
{
    if (!canRedo())
        return nullptr;
    m_open = false;
    return &m_edits[m_done++];
}

} // namespace notebox
