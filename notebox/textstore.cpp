/*
 * Holds a text as a list of pieces of shared buffers and replaces stretches of it by exchanging
 * pieces, not by moving units. Both forms of replace end in splice, which gathers all the memory
 * it needs, then changes the break index, then the list of pieces; the index goes first because
 * its entries are converted with the old length. Paragraph queries extend the index through scanOn
 * and read the text directly where it cannot grow. These const queries write to shared mutable
 * state, so two threads may not run them on one store at once. EditHistory never touches the text:
 * its caller prepares, edits, records, and carries out each undo or redo step.
 */
#include "textstore.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace notebox {

namespace {

// Room of a buffer for typed text, in units.
constexpr std::size_t TypedRoom = 64 * 1024;
// An insertion at least this long gets a buffer of its own, of its size.
constexpr std::size_t OwnBuffer = 4096;
// How much text the paragraph index reads at a time.
constexpr Pos ScanStretch = 64 * 1024;

// Tells whether each unit fits in one byte, which decides the form of the buffer that takes the
// text.
bool Compact(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x100; });
}

// True when second goes on exactly where first ends in the same buffer: offset 10 with length 3,
// then offset 13. Two such pieces can be one with the lengths added.
bool Contiguous(const NotePiece &first, const NotePiece &second)
{
    return first.buffer == second.buffer && first.offset + first.length == second.offset;
}

// Calls onBreak(offset) for each '\n' in `length` units of a buffer from
// `offset` on, offsets counted from `base`, until onBreak returns false.
// Returns false then.
template<class OnBreak>
bool BreaksIn(const NoteBuffer &buffer, std::size_t offset, std::size_t length, Pos base,
              OnBreak &&onBreak)
{
    // A one-byte buffer is searched with memchr, a wide one unit by unit. Both go on one unit past
    // each break found, so a break in the last place leaves an empty range, which ends the loop.
    if (buffer.latin1()) {
        const char *start = buffer.bytes(offset);
        const char *end = start + length;
        for (const char *at = start;
             (at = static_cast<const char *>(std::memchr(at, '\n', std::size_t(end - at)))); ++at)
            if (!onBreak(base + (at - start)))
                return false;
    } else {
        const char16_t *start = buffer.units(offset);
        const char16_t *end = start + length;
        for (const char16_t *at = std::find(start, end, u'\n'); at != end;
             at = std::find(at + 1, end, u'\n'))
            if (!onBreak(base + (at - start)))
                return false;
    }
    return true;
}

// The same over from..to of a text; returns where it stopped: past the
// break onBreak refused, or at `to`.
template<class OnBreak> Pos BreaksIn(const NotePieces &text, Pos from, Pos to, OnBreak &&onBreak)
{
    // Only the first piece is looked up; the rest follow in order, each starting where the one
    // before ended. An empty range looks up nothing, so it is fine for a text without pieces.
    for (std::size_t index = from < to ? text.pieceAt(std::size_t(from)) : 0; from < to; ++index) {
        const NotePiece &piece = text.pieces[index];
        const Pos start = Pos(text.startOf(index));
        const Pos end = std::min(to, Pos(text.ends[index]));
        // Carries the refused position out of the lambda, since the inner call returns only false.
        // The caller gets one past it, so scanning on from there would not meet the same break
        // again.
        Pos refused = -1;
        if (!BreaksIn(*piece.buffer, piece.offset + std::size_t(from - start),
                      std::size_t(end - from), from, [&](Pos position) {
                          if (onBreak(position))
                              return true;
                          refused = position;
                          return false;
                      }))
            return refused + 1;
        from = end;
    }
    return to;
}

// The same over pieces on their own, offsets from their start.
template<class OnBreak> void BreaksIn(const std::vector<NotePiece> &pieces, OnBreak &&onBreak)
{
    Pos base = 0;
    for (const NotePiece &piece : pieces) {
        BreaksIn(*piece.buffer, piece.offset, piece.length, base, [&](Pos position) {
            onBreak(position);
            return true;
        });
        base += Pos(piece.length);
    }
}

} // namespace

void TextStore::assign(const NoteText &text)
{
    // The typed-text buffers and their used counts stay as they are: pieces held by notes or by
    // the undo history may still refer to the units below those counts.
    m_text = text.pieces();
    // The list now belongs to the note, so the first edit must copy it and not write into it.
    m_writable = nullptr;
    m_hint = 0;
    // Swapping with an empty vector gives the memory back, where clear() would keep it for a long
    // note's breaks.
    std::vector<Pos>().swap(m_breaks);
    m_breakGapStart = m_breakGapEnd = 0;
    m_scanned = 0;
    m_indexFull = false;
}

void TextStore::assign(std::u16string_view text)
{
    assign(NoteText(text));
}

void TextStore::assignLatin1(std::string_view text)
{
    assign(NoteText::fromLatin1(std::string(text)));
}

NoteText TextStore::slice(Pos from, Pos to) const
{
    return note().slice(std::size_t(from), std::size_t(to));
}

void TextStore::read(Pos from, Pos to, char16_t *out) const
{
    // The test also keeps m_text, null while the text is empty, from being dereferenced for an
    // empty range.
    if (from < to)
        m_text->read(std::size_t(from), std::size_t(to), out);
}

std::u16string TextStore::text(Pos from, Pos to) const
{
    // Needs from <= to: a negative difference would turn into a huge size.
    std::u16string text(std::size_t(to - from), u'\0');
    read(from, to, text.data());
    return text;
}

// --- The paragraph index -------------------------------------------------------

bool TextStore::scanOn() const
{
    if (m_indexFull || scannedAll())
        return false;
    const Pos total = size();
    const Pos to = std::min(total, m_scanned + ScanStretch);
    // Entries found here land behind the gap, so each is kept as its distance from the end. In a
    // text of 10 units a break at 3 is stored as 7; after 2 units are inserted before it, the
    // length is 12 and 12 - 7 gives 5, with the entry untouched.
    const Pos reached = BreaksIn(*m_text, m_scanned, to, [this, total](Pos position) {
        try {
            m_breaks.push_back(total - position); // after the gap: from the end
            return true;
        } catch (const std::bad_alloc &) {
            m_indexFull = true;
            return false;
        }
    });
    // A break that found no room is not in the index: the scan stands before it.
    m_scanned = m_indexFull ? reached - 1 : reached;
    return !m_indexFull;
}

// Keeps nothing it finds, so it works when the index has no memory, at the price of reading the
// text again on every call. Its callers have checked that text is left beyond m_scanned, so m_text
// is not null.
Pos TextStore::findBreak(Pos from, Pos count) const
{
    Pos found = -1;
    BreaksIn(*m_text, from, size(), [&](Pos position) {
        if (count-- > 0)
            return true;
        found = position;
        return false;
    });
    return found;
}

Pos TextStore::countBreaks(Pos from, Pos to) const
{
    Pos count = 0;
    // The lambda's result is true at every break, so the count runs to the end of the range.
    BreaksIn(*m_text, from, to, [&count](Pos) { return ++count > 0; });
    return count;
}

// Binary search over the known breaks; gives breakCount() when none is at or after the position.
// The result is also the number of breaks before it, hence its paragraph: with breaks at 2 and 5,
// position 2 gives 0 and position 3 gives 1, so a '\n' belongs to the paragraph it ends.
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

Pos TextStore::paragraphStart(Pos paragraph) const
{
    if (paragraph <= 0)
        return 0;
    // Paragraph n starts one past break n - 1, so n breaks must be known. The loop stops early at
    // the end of the text or when the index is full.
    while (breakCount() < paragraph && scanOn()) { }
    if (breakCount() >= paragraph)
        return breakAt(paragraph - 1) + 1;
    if (scannedAll())
        return size();
    // Counts on from the known breaks. For paragraph 5 with 3 breaks known, break 4 is wanted: 5 -
    // 1 - 3 = 1 skips break 3 and takes the next. A paragraph past the last starts at the end of
    // the text.
    const Pos found = findBreak(m_scanned, paragraph - 1 - breakCount());
    return found < 0 ? size() : found + 1;
}

Pos TextStore::paragraphEnd(Pos paragraph) const
{
    // One break more than paragraphStart needs, as a paragraph ends at the break of its own
    // number.
    while (breakCount() <= paragraph && scanOn()) { }
    if (breakCount() > paragraph)
        return breakAt(paragraph);
    if (scannedAll())
        return size();
    const Pos found = findBreak(m_scanned, paragraph - breakCount());
    return found < 0 ? size() : found;
}

Pos TextStore::paragraphOf(Pos position) const
{
    // The index suffices once it has reached the position; should it stop short, the breaks
    // between are counted from the text and added to the known ones.
    while (m_scanned < position && scanOn()) { }
    if (m_scanned >= position)
        return firstBreakAtOrAfter(position);
    return breakCount() + countBreaks(m_scanned, position);
}

Pos TextStore::paragraphCount() const
{
    // One more than the breaks, so an empty text has one paragraph, and a text ending in '\n' has
    // an empty last one.
    return paragraphOf(size()) + 1;
}

bool TextStore::isLastParagraph(Pos paragraph) const
{
    // A break lies before size(), so only a paragraph with no break after it ends there.
    return paragraphEnd(paragraph) >= size();
}

// Moves the gap to entry `to`, turning each entry it passes from a distance from the start into
// one from the end, or back. Both are length minus the entry, so size() must still be the length
// the entries were made for.
void TextStore::moveBreakGap(Pos to)
{
    const Pos gap = m_breakGapEnd - m_breakGapStart;
    const Pos length = size();
    if (to < m_breakGapStart) {
        // Downwards here and upwards below: source and target can overlap, and the other direction
        // would overwrite entries not yet moved.
        for (Pos i = m_breakGapStart - 1; i >= to; --i)
            m_breaks[std::size_t(i + gap)] = length - m_breaks[std::size_t(i)];
    } else {
        for (Pos i = m_breakGapStart; i < to; ++i)
            m_breaks[std::size_t(i)] = length - m_breaks[std::size_t(i + gap)];
    }
    m_breakGapStart = to;
    m_breakGapEnd = to + gap;
}

// --- Edits ---------------------------------------------------------------------

void TextStore::replace(Pos from, Pos removed, std::u16string_view inserted)
{
    std::vector<NotePiece> middle;
    Typed *typed = nullptr;
    Typed after;
    if (!inserted.empty()) {
        const bool compact = Compact(inserted);
        if (inserted.size() >= OwnBuffer) {
            auto buffer = NoteBuffer::make(compact, inserted.size(), true);
            buffer->write(0, inserted);
            middle.push_back({std::move(buffer), 0, inserted.size()});
        } else {
            // Written past what any note holds, so nothing changes if the
            // splice fails: the units are simply not used.
            typed = compact ? &m_typedLatin1 : &m_typedWide;
            after = *typed;
            // A buffer too full for the insertion is let go and its rest stays unused; pieces that
            // refer to it keep it alive. A new one is sure to have room, as anything of OwnBuffer
            // units or more went the other way.
            if (!after.buffer || after.buffer->capacity() - after.used < inserted.size()) {
                after.buffer = NoteBuffer::make(compact, TypedRoom, true);
                after.used = 0;
            }
            after.buffer->write(after.used, inserted);
            middle.push_back({after.buffer, after.used, inserted.size()});
            after.used += inserted.size();
        }
    }
    // The used count moves on only after splice returns. If it throws, the old count stands and
    // the next insertion writes over the same units.
    splice(from, removed, middle);
    if (typed)
        *typed = std::move(after);
}

void TextStore::replace(Pos from, Pos removed, const NoteText &inserted)
{
    // The conditional makes a copy of the note's list, so middle stays intact while splice
    // rewrites the store's own.
    splice(from, removed, inserted.empty() ? std::vector<NotePiece>() : inserted.pieces()->pieces);
}

void TextStore::splice(Pos from, Pos removed, const std::vector<NotePiece> &middle)
{
    // Everything that needs memory first: the new list of pieces and room in
    // the index. Then the change, which needs none and cannot fail.
    static const NotePieces Empty;
    // Takes the place of the missing list of an empty text: count, first and last are then all 0
    // and the run is just the inserted pieces.
    const NotePieces &text = m_text ? *m_text : Empty;
    const std::size_t count = text.pieces.size();
    const auto total = std::size_t(size());
    const auto start = std::size_t(from);
    const std::size_t end = start + std::size_t(removed);

    // Pieces first..last are touched: the one the edit starts in, up to the
    // one it ends in, unless it ends at that one's start.
    std::size_t first = start < total ? text.pieceAt(start) : count;
    std::size_t last = count;
    // With two pieces of 5 units, removing 3..5 touches only piece 0, as piece 1 starts at 5;
    // removing 3..7 touches both. An insertion at 5 touches neither, and one at 3 splits piece 0
    // into a head of 3 units and a tail of 2.
    if (end < total) {
        last = text.pieceAt(end);
        if (text.startOf(last) < end)
            ++last;
    }
    std::vector<NotePiece> run;
    run.reserve(middle.size() + 2);
    if (first < count && text.startOf(first) < start) {
        const NotePiece &piece = text.pieces[first];
        run.push_back({piece.buffer, piece.offset, start - text.startOf(first)});
    }
    run.insert(run.end(), middle.begin(), middle.end());
    if (last > first && text.ends[last - 1] > end) {
        const NotePiece &piece = text.pieces[last - 1];
        const std::size_t skip = end - text.startOf(last - 1);
        run.push_back({piece.buffer, piece.offset + skip, piece.length - skip});
    }
    // Pieces that meet in one buffer become one: typing goes on in the piece
    // before, and what was split and put back is whole again.
    if (first > 0) {
        --first;
        run.insert(run.begin(), text.pieces[first]);
    }
    if (last < count)
        run.push_back(text.pieces[last++]);
    // Packs the run in place: kept never passes i, so no piece is overwritten before it is read.
    // Empty pieces are dropped, and a piece that continues the last kept one only lengthens it.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i].length == 0)
            continue;
        if (kept > 0 && Contiguous(run[kept - 1], run[i]))
            run[kept - 1].length += run[i].length;
        else
            run[kept++] = std::move(run[i]);
    }
    run.resize(kept);

    const std::size_t pieces = first + run.size() + (count - last);
    std::shared_ptr<NotePieces> fresh;
    // A count of one means no note shares the list. Writing to a shared one would change the text
    // of the notes that hold it.
    const bool inPlace = m_writable && m_text.use_count() == 1;
    if (inPlace) {
        m_writable->pieces.reserve(pieces);
        m_writable->ends.reserve(pieces);
    } else {
        fresh = std::make_shared<NotePieces>();
        fresh->pieces.reserve(pieces);
        fresh->ends.reserve(pieces);
        fresh->pieces.assign(text.pieces.begin(), text.pieces.begin() + std::ptrdiff_t(first));
        fresh->ends.assign(text.ends.begin(), text.ends.begin() + std::ptrdiff_t(first));
    }

    // The index learns the inserted breaks where the breaks before the
    // edit are all known; beyond, it finds them when it gets there.
    Pos insertedLength = 0;
    Pos insertedBreaks = 0;
    for (const NotePiece &piece : middle)
        insertedLength += Pos(piece.length);
    // An edit beyond m_scanned concerns text the index has not read, so its breaks are neither
    // counted nor entered now.
    const bool indexed = from <= m_scanned;
    if (indexed)
        BreaksIn(middle, [&insertedBreaks](Pos) { ++insertedBreaks; });
    std::vector<Pos> breaks;
    if (insertedBreaks > m_breakGapEnd - m_breakGapStart) {
        // Spare room in proportion to the index keeps repeated line breaks from copying it each
        // time: with 800 breaks known and 1 inserted, the gap grows by 1 + 100 entries.
        const Pos room = insertedBreaks + std::max<Pos>(64, breakCount() / 8);
        breaks.reserve(m_breaks.size() + std::size_t(room));
        breaks.assign(m_breaks.begin(), m_breaks.begin() + m_breakGapStart);
        breaks.resize(breaks.size() + std::size_t(room + m_breakGapEnd - m_breakGapStart));
        breaks.insert(breaks.end(), m_breaks.begin() + m_breakGapEnd, m_breaks.end());
    }

    // Nothing below needs memory.
    if (!breaks.empty()) {
        // The new vector differs only by a wider gap, so moving the gap's end by the growth makes
        // every entry readable again.
        const Pos grown = Pos(breaks.size()) - Pos(m_breaks.size());
        m_breaks.swap(breaks);
        m_breakGapEnd += grown;
    }
    if (indexed) {
        // Both bounds are looked up while m_text is still the old text. Widening the gap over the
        // entries between them drops the removed breaks, and those behind it become right by
        // themselves once the length changes.
        const Pos firstRemoved = firstBreakAtOrAfter(from);
        const Pos pastRemoved = firstBreakAtOrAfter(std::min(from + removed, m_scanned));
        moveBreakGap(firstRemoved);
        m_breakGapEnd += pastRemoved - firstRemoved;
        BreaksIn(middle, [this, from](Pos offset) {
            m_breaks[std::size_t(m_breakGapStart++)] = from + offset;
        });
        // Scanned to 100, replacing 5 units at 10 by 2 leaves 97 scanned. Replacing 30 at 90 by 2
        // reaches past the scan, so only the text up to 92 is known.
        m_scanned = from + removed <= m_scanned ? m_scanned + insertedLength - removed
                                                : from + insertedLength;
    } else {
        // Left as distances from the end, the entries would shift with the new length although
        // their breaks did not move.
        moveBreakGap(breakCount()); // every break is before the edit: all from the start
    }
    // Lets scanOn try again for memory after an edit, even if it ran out before.
    m_indexFull = false;

    NotePieces &target = inPlace ? *m_writable : *fresh;
    if (inPlace) {
        auto &list = target.pieces;
        const std::size_t touched = last - first;
        // Opens or closes the list by the difference only, then the run is moved over the touched
        // places. The capacity reserved above covers the insertion and the resize of ends.
        if (run.size() > touched)
            list.insert(list.begin() + std::ptrdiff_t(last), run.size() - touched, NotePiece());
        else
            list.erase(list.begin() + std::ptrdiff_t(first + run.size()),
                       list.begin() + std::ptrdiff_t(last));
        std::move(run.begin(), run.end(), list.begin() + std::ptrdiff_t(first));
        target.ends.resize(list.size());
    } else {
        std::move(run.begin(), run.end(), std::back_inserter(target.pieces));
        target.pieces.insert(target.pieces.end(), text.pieces.begin() + std::ptrdiff_t(last),
                             text.pieces.end());
        target.ends.resize(target.pieces.size());
    }
    // Running totals before `first` still hold; from there on each is rebuilt from the one before
    // it.
    for (std::size_t i = first; i < target.pieces.size(); ++i)
        target.ends[i] = (i > 0 ? target.ends[i - 1] : 0) + target.pieces[i].length;
    if (!inPlace) {
        // Taken before the move, which leaves fresh null. The pointer owns nothing: m_text keeps
        // the list alive.
        m_writable = fresh.get();
        m_text = std::move(fresh);
    }
    m_hint = 0;
}

// --- Undo and redo -------------------------------------------------------------

void EditHistory::clear()
{
    m_edits.clear();
    m_done = 0;
    m_open = false;
}

EditHistory::Pending EditHistory::prepare(Edit edit)
{
    // Room for one more, grown as a vector grows: reserving one at a time
    // would copy the whole history on every edit.
    if (m_edits.capacity() < m_done + 1)
        m_edits.reserve(std::max<std::size_t>(m_done + 1, 2 * m_edits.capacity()));
    Pending pending;
    // Joining needs an open run of the same kind with nothing undone after it. The joined edit
    // starts as a copy of the last one, so it keeps the anchor and cursor from before the whole
    // run.
    if (m_open && m_done == m_edits.size() && m_done > 0 && m_edits.back().kind == edit.kind) {
        const Edit &last = m_edits.back();
        switch (edit.kind) {
        case Edit::Kind::Typing:
            // Typed text joins when it starts where the last ended: 3 units at 10, then one at 13,
            // become 4 units at 10.
            if (edit.removed.empty() && last.position + last.insertedLength == edit.position) {
                pending.joins = true;
                pending.edit = last;
                pending.edit.insertedLength += edit.insertedLength;
                return pending;
            }
            break;
        case Edit::Kind::DeleteBackward:
            // Backspace works towards the start: after a removal at 9, one unit removed at 8
            // joins. It goes in front of the text removed so far, and the position moves to 8.
            if (last.insertedLength == 0 && edit.insertedLength == 0
                && edit.position + Pos(edit.removed.size()) == last.position) {
                pending.joins = true;
                pending.edit = last;
                pending.edit.removed = NoteText::joined(edit.removed, last.removed);
                pending.edit.position = edit.position;
                return pending;
            }
            break;
        case Edit::Kind::DeleteForward:
            // Delete leaves the position where it is, so the newly removed text goes behind the
            // earlier.
            if (last.insertedLength == 0 && edit.insertedLength == 0
                && edit.position == last.position) {
                pending.joins = true;
                pending.edit = last;
                pending.edit.removed = NoteText::joined(last.removed, edit.removed);
                return pending;
            }
            break;
        case Edit::Kind::Other:
            break;
        }
    }
    pending.edit = std::move(edit);
    return pending;
}

void EditHistory::record(Pending pending) noexcept
{
    // Replaces the last edit outright, so the history must not change between prepare and record.
    if (pending.joins) {
        m_edits.back() = std::move(pending.edit);
        return;
    }
    // Shrinking needs no memory, and prepare reserved room for m_done + 1 edits, so the push_back
    // below cannot throw inside this noexcept function.
    m_edits.resize(m_done); // no redo after a new edit
    m_open = pending.edit.kind != Edit::Kind::Other;
    m_edits.push_back(std::move(pending.edit)); // room was reserved
    m_done = m_edits.size();
}

Pos BreakCount(const NoteText &text)
{
    Pos count = 0;
    if (!text.empty())
        BreaksIn(*text.pieces(), 0, Pos(text.size()), [&count](Pos) { return ++count > 0; });
    return count;
}

Edit *EditHistory::stepBack()
{
    if (!canUndo())
        return nullptr;
    // Closes the run, so typing after an undo starts a step of its own even where it would meet
    // the edit before. The pointer returned is good only until the history next changes.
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
