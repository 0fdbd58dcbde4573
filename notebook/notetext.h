// The text of one note, exactly as the text box returned it.
//
// Text is kept as UTF-16 code units, the text box's own form, so nothing is
// ever converted or lost (lone surrogates and NUL included). Units are held
// in buffers of one of two forms: one byte per unit when every unit fits
// (ASCII, Finnish, most Western text), which halves the memory of large
// notes, else two.
//
// A note is a sequence of pieces of such buffers. A note made from one text
// is one piece of a buffer of its own; a note read from the text box shares
// the box's buffers, so that the box edits over the note's own storage and
// reading it copies no text. A buffer never changes where any note refers to
// it (the text box only writes past the end of what notes hold), and a note
// never changes once made: copies share it, cost nothing whatever its size,
// and may be read from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Code units in one form, written once each.
class NoteBuffer
{
public:
    // Room for `capacity` units, unwritten, for a writer that promises
    // whether all it writes has no line end but '\n'. Throws std::bad_alloc.
    static std::shared_ptr<NoteBuffer> make(bool latin1, std::size_t capacity, bool onlyNewlines);
    // The text, in the compact form if it fits.
    static std::shared_ptr<NoteBuffer> make(std::u16string_view text);
    static std::shared_ptr<NoteBuffer> make(std::string_view latin1);

    bool latin1() const { return m_latin1; }
    std::size_t capacity() const { return m_capacity; }
    // What the buffer holds from `from` on, in its form.
    const char *bytes(std::size_t from = 0) const { return m_data.get() + from; }
    const char16_t *units(std::size_t from = 0) const
    {
        return reinterpret_cast<const char16_t *>(m_data.get()) + from;
    }
    char16_t at(std::size_t index) const
    {
        return m_latin1 ? char16_t(static_cast<unsigned char>(m_data[index])) : units()[index];
    }
    // Writes units at `at`, past what any note holds; they must fit, and in
    // the compact form fit one byte each.
    void write(std::size_t at, std::u16string_view text);
    // No line end in it but '\n' (no CR, U+2028 or U+2029).
    bool onlyNewlines() const { return m_onlyNewlines; }

    NoteBuffer(bool latin1, std::size_t capacity, bool onlyNewlines, std::unique_ptr<char[]> data)
        : m_latin1(latin1)
        , m_onlyNewlines(onlyNewlines)
        , m_capacity(capacity)
        , m_data(std::move(data))
    { }

private:
    bool m_latin1;
    bool m_onlyNewlines = false;
    std::size_t m_capacity;
    std::unique_ptr<char[]> m_data;
};

// Units offset..offset+length of one buffer.
struct NotePiece
{
    std::shared_ptr<const NoteBuffer> buffer;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// A note's pieces, in order, and where each ends in the note.
struct NotePieces
{
    std::vector<NotePiece> pieces;
    std::vector<std::size_t> ends;

    std::size_t size() const { return ends.empty() ? 0 : ends.back(); }
    // The piece that holds the unit at `position` (< size()).
    std::size_t pieceAt(std::size_t position) const;
    std::size_t startOf(std::size_t piece) const { return ends[piece] - pieces[piece].length; }
    // Units from..to into out, which has room for to - from.
    void read(std::size_t from, std::size_t to, char16_t *out) const;
};

class NoteText
{
public:
    NoteText() = default;
    explicit NoteText(std::u16string_view utf16);
    // Code units 0 to 255, one per byte: the compact form.
    static NoteText fromLatin1(std::string latin1);
    // A note of these pieces, which nothing changes any more.
    explicit NoteText(std::shared_ptr<const NotePieces> pieces);

    bool empty() const { return size() == 0; }
    std::size_t size() const { return m_pieces ? m_pieces->size() : 0; } // in UTF-16 code units

    char16_t at(std::size_t position) const;
    // Units from..to into out, which has room for to - from.
    void read(std::size_t from, std::size_t to, char16_t *out) const;
    std::u16string toUtf16() const;
    // Units from..to as a note of their own, sharing this one's buffers.
    NoteText slice(std::size_t from, std::size_t to) const;
    // The two one after the other, sharing their buffers.
    static NoteText joined(const NoteText &first, const NoteText &second);

    // Every piece in the compact form.
    bool isLatin1() const;
    // No line end in it but '\n', as far as its buffers tell; false when
    // not known.
    bool onlyNewlines() const;
    // The text as stored, for a note in one piece (as any note made from one
    // text is); a note of several pieces is read with at() and read().
    bool isContiguous() const { return !m_pieces || m_pieces->pieces.size() <= 1; }
    std::string_view latin1() const;
    std::u16string_view utf16() const;

    const std::shared_ptr<const NotePieces> &pieces() const { return m_pieces; }

    // The two share one buffer: one is a copy of the other.
    bool sharesWith(const NoteText &other) const { return m_pieces == other.m_pieces; }

    friend bool operator==(const NoteText &a, const NoteText &b);

private:
    std::shared_ptr<const NotePieces> m_pieces; // null: empty
};
