// The caret's character and word moves over a note, by tables: in each row
// '|' is where the caret starts and '^' where the move takes it.

#include "textmoves.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>

using notebox::Pos;
using notebox::TextStore;

namespace {

using Move = Pos (*)(const TextStore &, Pos);

struct Row
{
    const char *name;
    Move move;
    std::u16string marked; // the text with '|' (from) and '^' (to) in it
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

struct Marked
{
    std::u16string text;
    Pos from = -1;
    Pos to = -1;
};

Marked Unmark(const std::u16string &marked)
{
    Marked found;
    for (const char16_t c : marked) {
        if (c == u'|')
            found.from = Pos(found.text.size());
        else if (c == u'^')
            found.to = Pos(found.text.size());
        else
            found.text += c;
    }
    return found;
}

// The text with the caret at a position, for a failure's message.
std::string Shown(const std::u16string &text, Pos at)
{
    std::u16string shown = text;
    shown.insert(std::size_t(at), u"^");
    return QString::fromStdU16String(shown).toStdString();
}

class TextMoveTest : public testing::TestWithParam<Row>
{
};

TEST_P(TextMoveTest, TakesTheCaretWhereQtsBoxDoes)
{
    const Marked row = Unmark(GetParam().marked);
    ASSERT_GE(row.from, 0);
    ASSERT_GE(row.to, 0);
    TextStore store;
    store.assign(row.text);
    const Pos landed = GetParam().move(store, row.from);
    EXPECT_EQ(landed, row.to) << "landed at " << Shown(row.text, landed);
}

// A letter with that many combining marks: one character on the screen.
std::u16string Marks(int count)
{
    return u"e" + std::u16string(std::size_t(count), u'\u0301');
}

const Row Rows[] = {
    // One character on: a letter, a letter with its marks, a character of
    // two code units, an emoji of several, a flag, a Hangul syllable of jamo.
    {"next character, a letter", notebox::NextCharacter, u"|a^b"},
    {"next character, at the end", notebox::NextCharacter, u"ab|^"},
    {"next character, empty", notebox::NextCharacter, u"|^"},
    {"next character, a letter and its mark", notebox::NextCharacter, u"|e\u0301^x"},
    {"next character, outside the basic plane", notebox::NextCharacter, u"|\U0001F600^x"},
    {"next character, a family of joined emoji", notebox::NextCharacter,
     u"|\U0001F468\u200D\U0001F469\u200D\U0001F467^x"},
    {"next character, a flag", notebox::NextCharacter,
     u"|\U0001F1EB\U0001F1EE^\U0001F1F8\U0001F1EA"},
    {"next character, Hangul jamo", notebox::NextCharacter, u"|\u1100\u1161\u11A8^\u1100"},
    {"next character, a letter of 100 marks", notebox::NextCharacter, u"|" + Marks(100) + u"^x"},
    {"next character, over a line break", notebox::NextCharacter, u"ab|\n^cd"},
    {"next character, from an empty line", notebox::NextCharacter, u"a\n|\n^b"},

    {"previous character, a letter", notebox::PreviousCharacter, u"a^b|"},
    {"previous character, at the start", notebox::PreviousCharacter, u"^|ab"},
    {"previous character, a letter and its mark", notebox::PreviousCharacter, u"x^e\u0301|"},
    {"previous character, outside the basic plane", notebox::PreviousCharacter, u"x^\U0001F600|"},
    {"previous character, a flag", notebox::PreviousCharacter,
     u"\U0001F1EB\U0001F1EE^\U0001F1F8\U0001F1EA|"},
    {"previous character, a letter of 100 marks", notebox::PreviousCharacter,
     u"x^" + Marks(100) + u"|"},
    {"previous character, back over a line break", notebox::PreviousCharacter, u"ab^\n|cd"},

    // Ctrl+Right: past the word and the white space after it; a run of
    // punctuation is a word of its own; a paragraph's end is a stop.
    {"next word, past the space", notebox::NextWord, u"|osta ^maitoa"},
    {"next word, from inside a word", notebox::NextWord, u"os|ta ^maitoa"},
    {"next word, from the space", notebox::NextWord, u"osta|  ^maitoa"},
    {"next word, up to punctuation", notebox::NextWord, u"|osta^... maitoa"},
    {"next word, a run of punctuation", notebox::NextWord, u"osta|... ^maitoa"},
    {"next word, an underscore is no punctuation", notebox::NextWord, u"|osta_maitoa ^x"},
    {"next word, nor the euro sign", notebox::NextWord, u"|10\u20AC ^x"},
    {"next word, a no-break space is white space", notebox::NextWord, u"|10\u00A0^kg"},
    {"next word, the line's end", notebox::NextWord, u"|osta   ^\nmaitoa"},
    {"next word, over a line break", notebox::NextWord, u"osta|\n^maitoa"},
    {"next word, at the end", notebox::NextWord, u"osta|^"},
    {"next word, a letter with its marks", notebox::NextWord, u"|e\u0301e\u0301 ^x"},

    // Ctrl+Left: to the start of the word before.
    {"previous word, from the end", notebox::PreviousWord, u"osta ^maitoa|"},
    {"previous word, from a word's start", notebox::PreviousWord, u"^osta |maitoa"},
    {"previous word, over spaces", notebox::PreviousWord, u"^osta   |maitoa"},
    {"previous word, a run of punctuation", notebox::PreviousWord, u"osta^...|maitoa"},
    {"previous word, back over a line break", notebox::PreviousWord, u"osta^\n|maitoa"},
    {"previous word, from a line's start to the line above's end", notebox::PreviousWord,
     u"osta  ^\n|maitoa"},
    {"previous word, at the start", notebox::PreviousWord, u"^|osta"},

    // A double click takes in the word under it, from its start to its end;
    // the end stops at the spaces a word ends with (space, tab, no-break
    // space, line separator), not at every white space.
    {"start of word, inside", notebox::StartOfWord, u"osta ^mai|toa"},
    {"start of word, at its start", notebox::StartOfWord, u"osta ^|maitoa"},
    {"start of word, at a line's start", notebox::StartOfWord, u"osta\n^|maitoa"},
    {"start of word, at a line's end after a space", notebox::StartOfWord, u"osta ^|\nx"},
    {"start of word, in punctuation", notebox::StartOfWord, u"osta^..|.maitoa"},
    {"end of word, from its start", notebox::EndOfWord, u"|osta^ maitoa"},
    {"end of word, punctuation", notebox::EndOfWord, u"osta|...^maitoa"},
    {"end of word, a tab", notebox::EndOfWord, u"|osta^\tmaitoa"},
    {"end of word, a no-break space", notebox::EndOfWord, u"|10^\u00A0kg"},
    {"end of word, a line separator", notebox::EndOfWord, u"|osta^\u2028maitoa"},
    {"end of word, not an ideographic space", notebox::EndOfWord, u"|\u4E70\u3000\u725B\u5976^"},
    {"end of word, at a line's end", notebox::EndOfWord, u"osta|^\nmaitoa"},
};

std::string RowName(const testing::TestParamInfo<Row> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, TextMoveTest, testing::ValuesIn(Rows), RowName);

// Paragraphs as their writers type them: one character at a time, the
// caret stops where Qt's grapheme rules put a boundary, and nowhere else,
// the same stops walking back; a word move always gets on, to the end.
const char16_t *const RealText[] = {
    u"Ostin torilta mansikoita, herneitä ja uusia perunoita; äiti sanoi: \"Älä unohda "
    u"tilliä!\"\nHuomenna klo 9.30 kokous — ota mukaan läppäri.",
    u"Vi ses på fredag kl. 18 vid Åbo domkyrka, ta med paraply ifall det regnar.",
    u"明天上午九点开会，请带上笔记本电脑。\n我们在北京站见面吧！",
    u"내일 오전 9시에 회의가 있습니다. 노트북을 가져오세요.",
    u"\u1112\u1161\u11AB\u1100\u1173\u11AF jamo 한글",
    u"سنلتقي غدًا في المحطة، لا تنسَ المظلة.",
    u"कल सुबह नौ बजे बैठक है, लैपटॉप साथ लाना।",
    u"พรุ่งนี้ประชุมเก้าโมงเช้า อย่าลืมเอาโน้ตบุ๊กมาด้วย",
    u"Kiitos \U0001F44D\U0001F3FD ja \U0001F468\u200D\U0001F469\u200D\U0001F467 ja "
    u"\U0001F1EB\U0001F1EE!",
};

// The grapheme boundaries of the text, each paragraph on its own, and both
// sides of every line break.
std::set<Pos> Boundaries(const std::u16string &text)
{
    std::set<Pos> found {0, Pos(text.size())};
    Pos start = 0;
    for (Pos i = 0; i <= Pos(text.size()); ++i) {
        if (i < Pos(text.size()) && text[std::size_t(i)] != u'\n')
            continue;
        const QString paragraph = QString::fromStdU16String(text.substr(start, i - start));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, paragraph);
        for (qsizetype at = 0; at != -1; at = finder.toNextBoundary())
            found.insert(start + at);
        found.insert(i);
        start = i + 1;
    }
    return found;
}

TEST(TextMovesOverRealText, StopAtEveryCharacterBothWaysAndWordsGetOn)
{
    for (const char16_t *paragraphs : RealText) {
        const std::u16string text(paragraphs);
        SCOPED_TRACE(QString::fromStdU16String(text).toStdString());
        TextStore store;
        store.assign(text);
        std::set<Pos> forward {0};
        for (Pos at = 0; at < store.size();) {
            const Pos next = notebox::NextCharacter(store, at);
            ASSERT_GT(next, at);
            forward.insert(at = next);
        }
        std::set<Pos> back {store.size()};
        for (Pos at = store.size(); at > 0;) {
            const Pos previous = notebox::PreviousCharacter(store, at);
            ASSERT_LT(previous, at);
            back.insert(at = previous);
        }
        EXPECT_EQ(forward, Boundaries(text));
        EXPECT_EQ(back, forward);
        int words = 0;
        for (Pos at = 0; at < store.size(); ++words) {
            const Pos next = notebox::NextWord(store, at);
            ASSERT_GT(next, at);
            at = next;
        }
        for (Pos at = store.size(); at > 0;) {
            const Pos previous = notebox::PreviousWord(store, at);
            ASSERT_LT(previous, at);
            at = previous;
        }
        EXPECT_GT(words, 1);
    }
}

} // namespace
