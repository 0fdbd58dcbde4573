// The text of one note, exactly as the text box returned it.
//
// Text is kept as UTF-16 code units, the text box's own form, so nothing is
// ever converted or lost (lone surrogates and NUL included). A note whose code
// units all fit in one byte (ASCII, Finnish, most Western text) is stored one
// byte per unit, which halves the memory of large notes.
//
// A note never changes once made, so copies share one buffer: a copy costs
// nothing whatever the note's size, and copies may be read from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

class NoteText
{
public:
    NoteText() = default;
    explicit NoteText(std::u16string_view utf16);
    // Code units 0 to 255, one per byte: the compact form.
    static NoteText fromLatin1(std::string latin1);

    bool empty() const { return size() == 0; }
    std::size_t size() const; // in UTF-16 code units

    // Exactly one of the two forms holds the text: the compact one whenever it fits.
    bool isLatin1() const;
    std::string_view latin1() const;
    std::u16string_view utf16() const;

    std::u16string toUtf16() const;

    // The two share one buffer: one is a copy of the other.
    bool sharesWith(const NoteText &other) const { return m_text == other.m_text; }

    friend bool operator==(const NoteText &a, const NoteText &b);

private:
    using Text = std::variant<std::string, std::u16string>;
    std::shared_ptr<const Text> m_text; // null: empty
};
