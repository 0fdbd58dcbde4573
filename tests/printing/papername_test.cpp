// Paper names as printer settings give them, each to its size.

#include "papername.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// One row of the table, filled by position: a new or moved field means changing the rows too.
struct Case
{
    const char *names;
    const char *pwg; // nullptr: no size named
    // Left at 0 in the rows that name no size, where the test returns before it compares them.
    int width, length; // hundredths of millimetres
};

// Sizes are whole numbers, so a fraction of an inch is multiplied first and divided last: 8.5 in
// is 85 * 2540 / 10 = 21590. A remainder is cut off: 4.125 in gives 10477, not 10477.5, and the
// test compares exactly.
constexpr int Inch = 2540;

const Case Cases[] = {
    {"na_letter_8.5x11in", "na_letter_8.5x11in", 85 * Inch / 10, 11 * Inch},
    {"Letter", "na_letter_8.5x11in", 85 * Inch / 10, 11 * Inch},
    {"letter", "na_letter_8.5x11in", 85 * Inch / 10, 11 * Inch},
    {"LETTER", "na_letter_8.5x11in", 85 * Inch / 10, 11 * Inch},
    {"na-letter", "na_letter_8.5x11in", 85 * Inch / 10, 11 * Inch},
    {"Legal", "na_legal_8.5x14in", 85 * Inch / 10, 14 * Inch},
    {"legal", "na_legal_8.5x14in", 85 * Inch / 10, 14 * Inch},
    {"EnvDL", "iso_dl_110x220mm", 11000, 22000},
    {"A4", "iso_a4_210x297mm", 21000, 29700},
    {"a4", "iso_a4_210x297mm", 21000, 29700},
    {"iso_a4_210x297mm", "iso_a4_210x297mm", 21000, 29700},
    {"iso-a4", "iso_a4_210x297mm", 21000, 29700},
    {"A5", "iso_a5_148x210mm", 14800, 21000},
    {"Env10", "na_number-10_4.125x9.5in", 4125 * Inch / 1000, 95 * Inch / 10},
    {"4x6", "na_index-4x6_4x6in", 4 * Inch, 6 * Inch},
    // A list: the first item that names a size, whatever the others name.
    {"Letter,Tray1", "na_letter_8.5x11in", 85 * Inch / 10, 11 * Inch},
    {"Tray1,A4", "iso_a4_210x297mm", 21000, 29700},
    {"tray1, a4 ,letter", "iso_a4_210x297mm", 21000, 29700},
    {"A4,Letter", "iso_a4_210x297mm", 21000, 29700},
    // A size the name spells out, as a PWG name or a PPD custom size.
    {"custom_pikku_100x150mm", "custom_pikku_100x150mm", 10000, 15000},
    {"Custom.100x150mm", "custom_100x150mm_100x150mm", 10000, 15000},
    // Names of no size.
    {"", nullptr, 0, 0},
    {"Tray1", nullptr, 0, 0},
    {"Tray1,Photo", nullptr, 0, 0},
    {",", nullptr, 0, 0},
    {"kirjekuori", nullptr, 0, 0},
    {"custom_nolla_0x0mm", nullptr, 0, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Case &wanted, std::ostream *out)
{
    *out << '"' << wanted.names << '"';
}

class PaperNameTest : public testing::TestWithParam<Case>
{
};

TEST_P(PaperNameTest, NamesItsSize)
{
    const Case &wanted = GetParam();
    const auto paper = printing::PaperNamed(wanted.names);
    if (!wanted.pwg) {
        // The message is evaluated only when the check fails, which is when there is a paper to
        // read from.
        EXPECT_FALSE(paper) << paper->pwg;
        return;
    }
    // Ends the test when no paper came back, so the lines below never dereference an empty result.
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->pwg, wanted.pwg);
    EXPECT_EQ(paper->width, wanted.width);
    EXPECT_EQ(paper->length, wanted.length);
}

INSTANTIATE_TEST_SUITE_P(Names, PaperNameTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) {
                             // GoogleTest wants unique names of letters, digits and underscores.
                             // The index keeps them unique whatever the replacement below does:
                             // row 20, "Custom.100x150mm", becomes "20_Custom_100x150mm".
                             std::string name = std::to_string(info.index) + "_";
                             // The cast matters where char is signed: std::isalnum is undefined
                             // for negative values other than EOF.
                             for (const char *c = info.param.names; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
