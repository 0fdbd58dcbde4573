/*
 * Builds the shared buffer behind a note and reads it back. Both ways of making a note leave the
 * pointer null for empty text, and the readers treat null as compact text of length zero. Equality
 * relies on each text having just one possible form.
 */
#include "notetext.h"

#include <algorithm>

NoteText::NoteText(std::u16string_view utf16)
{
    if (utf16.empty())
        return;
    // A single unit from 0x100 up, such as 0x20AC, makes the whole note wide.
    const bool compact
        = std::all_of(utf16.begin(), utf16.end(), [](char16_t unit) { return unit < 0x100; });
    if (compact) {
        std::string bytes(utf16.size(), '\0');
        std::transform(utf16.begin(), utf16.end(), bytes.begin(),
                       [](char16_t unit) { return static_cast<char>(unit); });
        m_text = std::make_shared<const Text>(std::move(bytes));
    } else {
        m_text = std::make_shared<const Text>(std::u16string(utf16));
    }
}

NoteText NoteText::fromLatin1(std::string latin1)
{
    NoteText text;
    if (!latin1.empty())
        text.m_text = std::make_shared<const Text>(std::move(latin1));
    return text;
}

std::size_t NoteText::size() const
{
    return m_text ? std::visit([](const auto &text) { return text.size(); }, *m_text) : 0;
}

bool NoteText::isLatin1() const
{
    return !m_text || std::holds_alternative<std::string>(*m_text);
}

std::string_view NoteText::latin1() const
{
    // A wide note yields an empty view here, so check isLatin1() first. The view lasts only while
    // some NoteText holds the buffer.
    const auto *text = m_text ? std::get_if<std::string>(m_text.get()) : nullptr;
    return text ? std::string_view(*text) : std::string_view();
}

std::u16string_view NoteText::utf16() const
{
    const auto *text = m_text ? std::get_if<std::u16string>(m_text.get()) : nullptr;
    return text ? std::u16string_view(*text) : std::u16string_view();
}

std::u16string NoteText::toUtf16() const
{
    if (!isLatin1())
        return std::u16string(utf16());
    const std::string_view bytes = latin1();
    std::u16string wide(bytes.size(), u'\0');
    std::transform(bytes.begin(), bytes.end(), wide.begin(), [](char byte) {
        // Where char is signed, byte 0xE4 cast directly would become 0xFFE4, not 0x00E4.
        return static_cast<char16_t>(static_cast<unsigned char>(byte));
    });
    return wide;
}

bool operator==(const NoteText &a, const NoteText &b)
{
    if (a.m_text == b.m_text)
        return true;
    // Different forms mean different texts, so nothing needs converting.
    if (a.isLatin1() != b.isLatin1())
        return false;
    return a.isLatin1() ? a.latin1() == b.latin1() : a.utf16() == b.utf16();
}
