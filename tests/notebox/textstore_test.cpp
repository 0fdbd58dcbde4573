// The note box's text store and its history of edits, against a plain string.

#include "textstore.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using notebox::Edit;
using notebox::EditHistory;
using notebox::Pos;
using notebox::TextStore;

namespace {

// Where each paragraph of a plain string starts and ends.
std::vector<std::pair<Pos, Pos>> Paragraphs(const std::u16string &text)
{
    std::vector<std::pair<Pos, Pos>> paragraphs;
    Pos start = 0;
    for (Pos i = 0; i <= Pos(text.size()); ++i) {
        if (i == Pos(text.size()) || text[std::size_t(i)] == u'\n') {
            paragraphs.emplace_back(start, i);
            start = i + 1;
        }
    }
    return paragraphs;
}

// Everything the store says about its text, against the string.
void ExpectHolds(const TextStore &store, const std::u16string &text)
{
    ASSERT_EQ(store.size(), Pos(text.size()));
    ASSERT_EQ(store.text(0, store.size()), text);
    const auto paragraphs = Paragraphs(text);
    ASSERT_EQ(store.paragraphCount(), Pos(paragraphs.size()));
    for (Pos p = 0; p < Pos(paragraphs.size()); ++p) {
        ASSERT_EQ(store.paragraphStart(p), paragraphs[std::size_t(p)].first) << "paragraph " << p;
        ASSERT_EQ(store.paragraphEnd(p), paragraphs[std::size_t(p)].second) << "paragraph " << p;
        ASSERT_EQ(store.paragraphOf(paragraphs[std::size_t(p)].first), p);
        ASSERT_EQ(store.paragraphOf(paragraphs[std::size_t(p)].second), p);
    }
}

} // namespace

TEST(TextStore, ParagraphsOfTextsSetWhole)
{
    for (const std::u16string text :
         {u"", u"a", u"\n", u"yksi\nkaksi", u"\n\n", u"loppu\n", u"\u00e4iti\n\n\u00f6ljy"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        TextStore store;
        store.assign(text);
        ExpectHolds(store, text);
    }
}

TEST(TextStore, Latin1IsWidenedUnitForUnit)
{
    TextStore store;
    store.assignLatin1("\xe4iti\n\xff\x01");
    ExpectHolds(store, u"\u00e4iti\n\u00ff\u0001");
}

// Long runs of random edits anywhere, line breaks among them, as typing,
// deleting, pasting and undoing make them.
TEST(TextStore, RandomEditsKeepTextAndParagraphs)
{
    std::mt19937 random(20261222);
    const auto pick
        = [&random](Pos n) { return Pos(std::uniform_int_distribution<Pos>(0, n - 1)(random)); };
    const std::u16string pieces[]
        = {u"a", u"\n", u"sana ", u"\u00e4", u"\U0001F600", u"\n\n", u"xyz\nw"};
    TextStore store;
    std::u16string model = u"alku\nkeski\nloppu";
    store.assign(model);
    for (int step = 0; step < 4000; ++step) {
        const Pos from = pick(Pos(model.size()) + 1);
        const Pos removed = pick(5) == 0 ? pick(Pos(model.size()) - from + 1)
                                         : pick(std::min<Pos>(3, Pos(model.size()) - from) + 1);
        std::u16string inserted;
        for (Pos n = pick(4); n > 0; --n)
            inserted += pieces[std::size_t(pick(std::size(pieces)))];
        // Now and then a large paste, so the gap must grow.
        if (pick(200) == 0)
            inserted += std::u16string(std::size_t(10000 + pick(20000)), u'x') + u"\n";
        store.replace(from, removed, inserted);
        model.replace(std::size_t(from), std::size_t(removed), inserted);
        if (step % 37 == 0 || model.size() < 64) {
            SCOPED_TRACE(step);
            ASSERT_NO_FATAL_FAILURE(ExpectHolds(store, model));
        }
        if (step % 500 == 0) { // read whole as a note, as the notebook reads it
            ASSERT_EQ(store.note().toUtf16(), model);
        }
    }
    ExpectHolds(store, model);
}

namespace {

Edit Typed(Pos position, Pos length, Edit::Kind kind = Edit::Kind::Typing)
{
    Edit edit;
    edit.kind = kind;
    edit.position = position;
    edit.insertedLength = length;
    return edit;
}

Edit Removed(Pos position, std::u16string text, Edit::Kind kind)
{
    Edit edit;
    edit.kind = kind;
    edit.position = position;
    edit.removed = NoteText(text);
    return edit;
}

// How many steps back undo takes to undo everything.
int Steps(EditHistory history)
{
    int steps = 0;
    while (history.stepBack())
        ++steps;
    return steps;
}

} // namespace

TEST(EditHistory, RunsOfTypingAndDeletingAreOneStep)
{
    struct Case
    {
        const char *name;
        std::vector<Edit> edits;
        int steps;
    };
    const Case cases[] = {
        {"typed letters one after another", {Typed(0, 1), Typed(1, 1), Typed(2, 3)}, 1},
        {"typing elsewhere", {Typed(0, 1), Typed(5, 1)}, 2},
        {"Backspace three times",
         {Removed(9, u"c", Edit::Kind::DeleteBackward),
          Removed(8, u"b", Edit::Kind::DeleteBackward),
          Removed(7, u"a", Edit::Kind::DeleteBackward)},
         1},
        {"Delete three times",
         {Removed(3, u"a", Edit::Kind::DeleteForward), Removed(3, u"b", Edit::Kind::DeleteForward),
          Removed(3, u"c", Edit::Kind::DeleteForward)},
         1},
        {"typing, Backspace, typing",
         {Typed(0, 2), Removed(1, u"b", Edit::Kind::DeleteBackward), Typed(1, 2)},
         3},
        {"a paste and a line break are steps of their own",
         {Typed(0, 1), Typed(1, 5, Edit::Kind::Other), Typed(6, 1, Edit::Kind::Other), Typed(7, 1)},
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditHistory history;
        for (const Edit &edit : c.edits)
            history.record(edit);
        EXPECT_EQ(Steps(history), c.steps);
    }
}

TEST(EditHistory, JoinedDeletesHoldTheWholeRemovedText)
{
    EditHistory history;
    history.record(Removed(9, u"c", Edit::Kind::DeleteBackward));
    history.record(Removed(8, u"b", Edit::Kind::DeleteBackward));
    Edit *back = history.stepBack();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->position, 8);
    EXPECT_EQ(back->removed.toUtf16(), u"bc");

    EditHistory forward;
    forward.record(Removed(3, u"a", Edit::Kind::DeleteForward));
    forward.record(Removed(3, u"b", Edit::Kind::DeleteForward));
    EXPECT_EQ(forward.stepBack()->removed.toUtf16(), u"ab");
}

TEST(EditHistory, UndoThenRedoThenANewEditDropsWhatWasUndone)
{
    EditHistory history;
    history.record(Typed(0, 3));
    history.record(Typed(3, 1, Edit::Kind::Other));
    ASSERT_TRUE(history.stepBack());
    EXPECT_TRUE(history.canRedo());
    ASSERT_TRUE(history.stepForward());
    EXPECT_FALSE(history.canRedo());
    ASSERT_TRUE(history.stepBack());
    history.record(Typed(3, 1)); // a new edit: the undone one is gone for good
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(Steps(history), 2);
    // Typing after an undo starts a step of its own, even where it would join.
    EditHistory again;
    again.record(Typed(0, 1));
    again.record(Typed(1, 1));
    again.stepBack();
    again.stepForward();
    again.record(Typed(2, 1));
    EXPECT_EQ(Steps(again), 2);
}
