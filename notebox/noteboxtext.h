// What the note box's own files share: its one line end, and views between
// QString and the text store's UTF-16.
#pragma once

#include <QString>
#include <string_view>

namespace notebox {

// The one line end of a note: CR LF, a lone CR, U+2028 and U+2029 become '\n'.
QString NormalizedLineEnds(QString text);

inline std::u16string_view View(const QString &text)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                               std::size_t(text.size()));
}

inline QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

} // namespace notebox
