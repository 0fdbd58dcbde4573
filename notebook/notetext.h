// The text of one note, exactly as the text box returned it.
//
// Text is kept as UTF-16 code units, the text box's own form, so nothing is
// ever converted or lost (lone surrogates and NUL included). A note whose code
// units all fit in one byte (ASCII, Finnish, most Western text) is stored one
// byte per unit, which halves the memory of large notes.
#pragma once

#include <cstddef>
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
    bool isLatin1() const { return std::holds_alternative<std::string>(m_text); }
    std::string_view latin1() const;
    std::u16string_view utf16() const;

    std::u16string toUtf16() const;

    friend bool operator==(const NoteText &, const NoteText &) = default;

private:
    std::variant<std::string, std::u16string> m_text;
};
