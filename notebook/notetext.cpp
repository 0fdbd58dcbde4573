/*
 * Stores notes as lists of pieces, each a stretch of a shared NoteBuffer, with the position where
 * each piece ends kept beside it. A note made from a text copies it once into a new buffer, while
 * slicing and joining only build new lists over the same buffers. Readers find the piece for a
 * position by searching those ends, and widen one-byte units to UTF-16 as they copy.
 */
#include "notetext.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

bool OtherLineEnd(char16_t unit)
{
    return unit == u'\r' || unit == 0x2028 || unit == 0x2029;
}

std::shared_ptr<const NotePieces> OnePiece(std::shared_ptr<const NoteBuffer> buffer,
                                           std::size_t length)
{
    auto pieces = std::make_shared<NotePieces>();
    pieces->pieces.push_back({std::move(buffer), 0, length});
    pieces->ends.push_back(length);
    return pieces;
}

} // namespace

std::shared_ptr<NoteBuffer> NoteBuffer::make(bool latin1, std::size_t capacity, bool onlyNewlines)
{
    const std::size_t bytes = latin1 ? capacity : capacity * sizeof(char16_t);
    // Unwritten memory stays untouched: a buffer costs what is written to it.
    return std::make_shared<NoteBuffer>(latin1, capacity, onlyNewlines,
                                        std::make_unique_for_overwrite<char[]>(bytes));
}

std::shared_ptr<NoteBuffer> NoteBuffer::make(std::u16string_view text)
{
    bool compact = true;
    bool onlyNewlines = true;
    // One unit decides for the whole buffer: text with U+00E9 still takes a byte per unit, but a
    // single U+20AC makes every unit take two.
    for (const char16_t unit : text) {
        compact = compact && unit < 0x100;
        onlyNewlines = onlyNewlines && !OtherLineEnd(unit);
    }
    auto buffer = make(compact, text.size(), onlyNewlines);
    buffer->write(0, text);
    return buffer;
}

std::shared_ptr<NoteBuffer> NoteBuffer::make(std::string_view latin1)
{
    const bool onlyNewlines = std::none_of(latin1.begin(), latin1.end(), [](char byte) {
        // Goes through unsigned char because a signed 0xE9 would widen to 0xFFE9 instead of
        // 0x00E9.
        return OtherLineEnd(char16_t(static_cast<unsigned char>(byte)));
    });
    auto buffer = make(true, latin1.size(), onlyNewlines);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!latin1.empty())
        std::memcpy(buffer->m_data.get(), latin1.data(), latin1.size());
    return buffer;
}

void NoteBuffer::write(std::size_t at, std::u16string_view text)
{
    assert(at + text.size() <= m_capacity);
    // `at` counts units, not bytes, so the pointer is cast before the offset is added.
    if (!m_latin1) {
        std::copy(text.begin(), text.end(), reinterpret_cast<char16_t *>(m_data.get()) + at);
        return;
    }
    char *out = m_data.get() + at;
    for (const char16_t unit : text) {
        assert(unit < 0x100);
        *out++ = char(static_cast<unsigned char>(unit));
    }
}

std::size_t NotePieces::pieceAt(std::size_t position) const
{
    // Each end is exclusive, so the first end greater than the position marks its piece: with ends
    // 3 and 7, position 2 gives piece 0 and position 3 gives piece 1. Pieces of length zero are
    // passed over, as their end equals that of the piece before.
    return std::size_t(std::upper_bound(ends.begin(), ends.end(), position) - ends.begin());
}

void NotePieces::read(std::size_t from, std::size_t to, char16_t *out) const
{
    for (std::size_t index = from < to ? pieceAt(from) : 0; from < to; ++index) {
        const NotePiece &piece = pieces[index];
        // Each pass copies up to the end of one piece: with ends 3 and 7, reading 2 to 5 takes one
        // unit from piece 0, moves `from` to 3 and takes two from piece 1.
        const std::size_t end = std::min(to, ends[index]);
        const std::size_t count = end - from;
        const std::size_t offset = piece.offset + from - startOf(index);
        if (piece.buffer->latin1()) {
            const auto *bytes
                = reinterpret_cast<const unsigned char *>(piece.buffer->bytes(offset));
            std::copy(bytes, bytes + count, out);
        } else {
            std::memcpy(out, piece.buffer->units(offset), count * sizeof(char16_t));
        }
        out += count;
        from = end;
    }
}

NoteText::NoteText(std::u16string_view utf16)
{
    if (!utf16.empty())
        m_pieces = OnePiece(NoteBuffer::make(utf16), utf16.size());
}

NoteText NoteText::fromLatin1(std::string latin1)
{
    NoteText text;
    if (!latin1.empty())
        text.m_pieces = OnePiece(NoteBuffer::make(std::string_view(latin1)), latin1.size());
    return text;
}

// A list without units becomes null, so every empty note has the same form and the methods can
// take a non-null m_pieces to hold text.
NoteText::NoteText(std::shared_ptr<const NotePieces> pieces)
    : m_pieces(pieces && pieces->size() > 0 ? std::move(pieces) : nullptr)
{ }

char16_t NoteText::at(std::size_t position) const
{
    assert(position < size());
    const NotePieces &text = *m_pieces;
    const std::size_t index = text.pieces.size() == 1 ? 0 : text.pieceAt(position);
    const NotePiece &piece = text.pieces[index];
    const std::size_t start = text.ends[index] - piece.length;
    return piece.buffer->at(piece.offset + position - start);
}

void NoteText::read(std::size_t from, std::size_t to, char16_t *out) const
{
    if (from < to)
        m_pieces->read(from, to, out);
}

std::u16string NoteText::toUtf16() const
{
    std::u16string wide(size(), u'\0');
    read(0, size(), wide.data());
    return wide;
}

NoteText NoteText::slice(std::size_t from, std::size_t to) const
{
    // Cutting `to` first lets the next test cover a reversed range and one that starts past the
    // end; both give an empty note.
    to = std::min(to, size());
    if (from >= to)
        return {};
    // Returns the same list rather than an equal one, so sharesWith() stays true and operator==
    // need not compare the text.
    if (from == 0 && to == size())
        return *this;
    const NotePieces &text = *m_pieces;
    auto part = std::make_shared<NotePieces>();
    const std::size_t first = text.pieceAt(from);
    // Looks up the last unit inside the range, because `to` may equal size(), which no piece
    // holds.
    const std::size_t last = text.pieceAt(to - 1);
    part->pieces.reserve(last - first + 1);
    part->ends.reserve(last - first + 1);
    for (std::size_t index = first; index <= last; ++index) {
        const NotePiece &piece = text.pieces[index];
        const std::size_t start = text.ends[index] - piece.length;
        const std::size_t begin = std::max(from, start);
        const std::size_t end = std::min(to, text.ends[index]);
        if (begin == end)
            continue;
        // Offsets count in the buffer, ends in the new note. Slicing 2 to 5 out of pieces ending
        // at 3 and 7 gives one unit from 2 into the first piece, ending at 1, and two from the
        // start of the second, ending at 3.
        part->pieces.push_back({piece.buffer, piece.offset + begin - start, end - begin});
        part->ends.push_back(end - from);
    }
    return NoteText(std::move(part));
}

NoteText NoteText::joined(const NoteText &first, const NoteText &second)
{
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    auto both = std::make_shared<NotePieces>();
    const std::size_t count = first.m_pieces->pieces.size() + second.m_pieces->pieces.size();
    both->pieces.reserve(count);
    both->ends.reserve(count);
    for (const NoteText *part : {&first, &second}) {
        for (const NotePiece &piece : part->m_pieces->pieces) {
            if (piece.length == 0)
                continue;
            // Pieces that meet in one buffer become one.
            if (!both->pieces.empty()) {
                NotePiece &last = both->pieces.back();
                // Offset 0 with length 5 followed by offset 5 with length 3 becomes one piece of
                // length 8, so a note cut in two and joined again does not gather pieces. `last`
                // is a copy in the new list, so the source notes stay as they were.
                if (last.buffer == piece.buffer && last.offset + last.length == piece.offset) {
                    last.length += piece.length;
                    both->ends.back() += piece.length;
                    continue;
                }
            }
            both->pieces.push_back(piece);
            both->ends.push_back((both->ends.empty() ? 0 : both->ends.back()) + piece.length);
        }
    }
    return NoteText(std::move(both));
}

// Judged by the buffers, not the units: a slice of plain ASCII from a two-byte buffer still gives
// false.
bool NoteText::isLatin1() const
{
    if (!m_pieces)
        return true;
    return std::all_of(m_pieces->pieces.begin(), m_pieces->pieces.end(),
                       [](const NotePiece &piece) { return piece.buffer->latin1(); });
}

bool NoteText::onlyNewlines() const
{
    if (!m_pieces)
        return true;
    return std::all_of(m_pieces->pieces.begin(), m_pieces->pieces.end(),
                       [](const NotePiece &piece) { return piece.buffer->onlyNewlines(); });
}

std::string_view NoteText::latin1() const
{
    assert(isContiguous());
    // With asserts compiled out, a note in several pieces or in the two-byte form gives an empty
    // view here, so a caller checks the form and isContiguous() before taking an empty result for
    // an empty note.
    if (!m_pieces || !isLatin1() || !isContiguous())
        return {};
    const NotePiece &piece = m_pieces->pieces.front();
    return std::string_view(piece.buffer->bytes(piece.offset), piece.length);
}

std::u16string_view NoteText::utf16() const
{
    assert(isContiguous());
    if (!m_pieces || isLatin1() || !isContiguous())
        return {};
    const NotePiece &piece = m_pieces->pieces.front();
    return std::u16string_view(piece.buffer->units(piece.offset), piece.length);
}

bool operator==(const NoteText &a, const NoteText &b)
{
    if (a.m_pieces == b.m_pieces)
        return true;
    const std::size_t size = a.size();
    if (size != b.size())
        return false;
    // A stretch at a time, whatever the pieces of either.
    constexpr std::size_t Stretch = 4096;
    // Fixed stretches spare converting whole notes and keep the stack use at 16 KB: 10000 units
    // are compared as 4096, 4096 and 1808.
    char16_t left[Stretch];
    char16_t right[Stretch];
    for (std::size_t from = 0; from < size; from += Stretch) {
        const std::size_t to = std::min(size, from + Stretch);
        a.read(from, to, left);
        b.read(from, to, right);
        if (!std::equal(left, left + (to - from), right))
            return false;
    }
    return true;
}
