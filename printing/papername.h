// Paper sizes by the names printer settings give them, in plain C++ over
// CUPS's own tables of media names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace printing {

struct NamedPaper
{
    std::string pwg; // its PWG name, as the printer's list of sizes has it
    int width = 0; // hundredths of millimetres, portrait
    int length = 0;
};

// The paper a "media" or "PageSize" value names: a PWG name
// (iso_a4_210x297mm), an IPP keyword of old (na-letter), a PPD name (Letter,
// EnvDL, or a size such as 4x6in), in any case, as lp takes them (letter,
// a4); of a list (Letter,Tray1), the first item that names a size. Nothing
// when none does.
std::optional<NamedPaper> PaperNamed(std::string_view names);

} // namespace printing
