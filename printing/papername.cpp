#include "papername.h"

#include <cctype>
#include <cups/cups.h>
#include <cups/pwg.h>

namespace printing {

namespace {

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<NamedPaper> Found(const pwg_media_t *media)
{
    // CUPS keeps a size it made from the name itself in storage of the
    // thread that the next look-up overwrites: copied at once.
    if (!media || media->width <= 0 || media->length <= 0 || !media->pwg)
        return std::nullopt;
    return NamedPaper {media->pwg, media->width, media->length};
}

// CUPS's own look-ups, each for one kind of name, as cupsGetDestMediaByName
// tries them; they tell case.
std::optional<NamedPaper> Exactly(const std::string &name)
{
    if (auto paper = Found(pwgMediaForPWG(name.c_str())))
        return paper;
    if (auto paper = Found(pwgMediaForLegacy(name.c_str())))
        return paper;
    return Found(pwgMediaForPPD(name.c_str()));
}

// One item of the list. The print service reads names without regard to
// case: PWG and legacy names are written in lower case, and most PPD names
// with a capital first (Letter, A4, Executive) or in capitals (ARCHA).
std::optional<NamedPaper> Item(std::string_view item)
{
    std::string name(item);
    if (auto paper = Exactly(name))
        return paper;
    std::string lower = name, capital, upper = name;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    capital = lower;
    if (!capital.empty())
        capital.front() = char(std::toupper(static_cast<unsigned char>(capital.front())));
    for (const std::string *variant : {&lower, &capital, &upper}) {
        if (*variant == name)
            continue;
        if (auto paper = Exactly(*variant))
            return paper;
    }
    return std::nullopt;
}

} // namespace

std::optional<NamedPaper> PaperNamed(std::string_view names)
{
    while (true) {
        const std::size_t comma = names.find(',');
        const std::string_view item = Trimmed(names.substr(0, comma));
        if (!item.empty())
            if (auto paper = Item(item))
                return paper;
        if (comma == std::string_view::npos)
            return std::nullopt;
        names.remove_prefix(comma + 1);
    }
}

} // namespace printing
