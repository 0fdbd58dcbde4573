#include "notetext.h"

#include <algorithm>

NoteText::NoteText(std::u16string_view utf16)
{
    const bool compact
        = std::all_of(utf16.begin(), utf16.end(), [](char16_t unit) { return unit < 0x100; });
    if (compact) {
        std::string bytes(utf16.size(), '\0');
        std::transform(utf16.begin(), utf16.end(), bytes.begin(),
                       [](char16_t unit) { return static_cast<char>(unit); });
        m_text = std::move(bytes);
    } else {
        m_text = std::u16string(utf16);
    }
}

NoteText NoteText::fromLatin1(std::string latin1)
{
    NoteText text;
    text.m_text = std::move(latin1);
    return text;
}

std::size_t NoteText::size() const
{
    return std::visit([](const auto &text) { return text.size(); }, m_text);
}

std::string_view NoteText::latin1() const
{
    const auto *text = std::get_if<std::string>(&m_text);
    return text ? std::string_view(*text) : std::string_view();
}

std::u16string_view NoteText::utf16() const
{
    const auto *text = std::get_if<std::u16string>(&m_text);
    return text ? std::u16string_view(*text) : std::u16string_view();
}

std::u16string NoteText::toUtf16() const
{
    if (const auto *wide = std::get_if<std::u16string>(&m_text))
        return *wide;
    const auto &bytes = std::get<std::string>(m_text);
    std::u16string wide(bytes.size(), u'\0');
    std::transform(bytes.begin(), bytes.end(), wide.begin(), [](char byte) {
        return static_cast<char16_t>(static_cast<unsigned char>(byte));
    });
    return wide;
}
