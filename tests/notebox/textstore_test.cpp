// The note box's text store and its history of edits, against a plain string.

#include "textstore.h"

#include <algorithm>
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
    // Each pair is half-open and leaves the break out: "ab\n\nc" gives (0,2), (3,3) and (4,5).
    std::vector<std::pair<Pos, Pos>> paragraphs;
    Pos start = 0;
    // The loop runs one past the last unit so that the end of the text closes a paragraph as a
    // break does. An empty string therefore has one paragraph, (0,0), and "loppu\n" has two, (0,5)
    // and (6,6).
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
    // The size goes first, because the read on the next line spans the size the store itself
    // reports.
    ASSERT_EQ(store.size(), Pos(text.size()));
    ASSERT_EQ(store.text(0, store.size()), text);
    const auto paragraphs = Paragraphs(text);
    ASSERT_EQ(store.paragraphCount(), Pos(paragraphs.size()));
    for (Pos p = 0; p < Pos(paragraphs.size()); ++p) {
        ASSERT_EQ(store.paragraphStart(p), paragraphs[std::size_t(p)].first) << "paragraph " << p;
        ASSERT_EQ(store.paragraphEnd(p), paragraphs[std::size_t(p)].second) << "paragraph " << p;
        // Both ends must map back to the same paragraph: the position of a line break belongs to
        // the paragraph it ends, and the next one starts a unit later.
        ASSERT_EQ(store.paragraphOf(paragraphs[std::size_t(p)].first), p);
        ASSERT_EQ(store.paragraphOf(paragraphs[std::size_t(p)].second), p);
    }
}

} // namespace

TEST(TextStore, ParagraphsOfTextsSetWhole)
{
    for (const std::u16string text :
         {u"", u"a", u"\n", u"yksi\nkaksi", u"\n\n", u"loppu\n", u"\u00e4iti\n\n\u00f6ljy"}) {
        // Cutting each UTF-16 unit to a char garbles letters such as ä, which matters little as
        // this is only the label of a failure.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        TextStore store;
        store.assign(text);
        ExpectHolds(store, text);
    }
}

TEST(TextStore, Latin1IsWidenedUnitForUnit)
{
    TextStore store;
    // The bytes must widen as unsigned: 0xE4 taken as a signed char would become 0xFFE4 instead of
    // U+00E4.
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

// The box and the notebook share the notes' buffers: setting a note copies
// nothing, reading the box as a note copies nothing, and neither side's
// edits reach a note the other holds.
TEST(TextStore, NotesAreSharedAndNeverChangeUnderTheirHolders)
{
    const NoteText page = NoteText(u"osta maitoa\nja leip\u00e4\u00e4");
    TextStore store;
    store.assign(page);
    EXPECT_TRUE(store.note().sharesWith(page)) << "setting a note copied it";
    store.replace(4, 0, u" kaksi"); // typing on the page
    store.replace(0, 0, u"\u20ac "); // a letter beyond Latin-1
    EXPECT_EQ(page.toUtf16(), u"osta maitoa\nja leip\u00e4\u00e4") << "typing changed the note";
    const NoteText read = store.note();
    EXPECT_TRUE(read.sharesWith(store.note())) << "reading the box twice gave two copies";
    store.replace(0, 2, u""); // typed after the notebook read the box
    store.replace(store.size(), 0, std::u16string(9000, u'z'));
    EXPECT_EQ(read.toUtf16(), u"\u20ac osta kaksi maitoa\nja leip\u00e4\u00e4");
    // Put back, as undo puts a removed text back: its buffers, not a copy.
    const NoteText removed = store.slice(0, 4);
    store.replace(0, 4, u"");
    store.replace(0, 0, removed);
    ExpectHolds(store, read.toUtf16().substr(2) + std::u16string(9000, u'z'));
    // Where the text fits one byte a unit, so do its buffers: a large paste
    // beside a letter beyond Latin-1 stays compact.
    const auto &pieces = store.note().pieces()->pieces;
    EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [](const NotePiece &piece) {
        return piece.length == 9000 && piece.buffer->latin1();
    }));
}

// The paragraph index is found only as far as it is asked, as a page shown
// asks for its first screen: edits before, across and beyond how far it
// goes, and notes set anew, keep every answer right.
TEST(TextStore, TheIndexFoundAsFarAsAskedStaysRight)
{
    std::mt19937 random(20270103);
    const auto pick
        = [&random](Pos n) { return Pos(std::uniform_int_distribution<Pos>(0, n - 1)(random)); };
    // Far more than the index reads at a time.
    std::u16string model;
    for (int line = 0; line < 20000; ++line)
        model += std::u16string(std::size_t(pick(40)), u'a' + char16_t(line % 26)) + u'\n';
    TextStore store;
    store.assign(model);
    const auto paragraphOf = [&model](Pos position) {
        return Pos(std::count(model.begin(), model.begin() + position, u'\n'));
    };
    // Mostly near the start, as a page shown asks; now and then anywhere.
    const auto somewhere = [&] {
        return pick(5) == 0 ? pick(Pos(model.size()) + 1)
                            : pick(std::min<Pos>(2000, Pos(model.size()) + 1));
    };
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        if (step % 50 == 0) // a page turn: the note set anew, nothing indexed
            store.assign(store.note());
        const Pos shown = pick(8);
        ASSERT_EQ(store.isLastParagraph(shown), paragraphOf(Pos(model.size())) <= shown);
        const Pos from = pick(3) == 0 ? pick(Pos(model.size()) + 1) : somewhere();
        const Pos removed = pick(std::min<Pos>(120, Pos(model.size()) - from) + 1);
        if (pick(2) == 0) {
            ASSERT_EQ(store.paragraphOf(from), paragraphOf(from));
        }
        std::u16string inserted;
        for (Pos n = pick(6); n > 0; --n)
            inserted += pick(3) == 0 ? u"\n" : u"sana ";
        store.replace(from, removed, inserted);
        model.replace(std::size_t(from), std::size_t(removed), inserted);
        const Pos at = somewhere();
        const Pos paragraph = paragraphOf(at);
        ASSERT_EQ(store.paragraphOf(at), paragraph);
        const std::size_t before
            = at == 0 ? std::u16string::npos : model.rfind(u'\n', std::size_t(at - 1));
        ASSERT_EQ(store.paragraphStart(paragraph),
                  before == std::u16string::npos ? 0 : Pos(before) + 1);
        const std::size_t after = model.find(u'\n', std::size_t(at));
        ASSERT_EQ(store.paragraphEnd(paragraph),
                  after == std::u16string::npos ? Pos(model.size()) : Pos(after));
    }
    ExpectHolds(store, model);
}

namespace {

Edit Typed(Pos position, Pos length, Edit::Kind kind = Edit::Kind::Typing)
{
    // The history is given only the length of what was typed, not its text.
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
    // The history is taken by value: the undoing happens on a copy, and the caller's own history
    // keeps its place.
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
    // Typing joins when it starts where the last run ended, as 0 + 1 = 1 and then 1 + 1 = 2.
    // Backspaces join as their positions fall by the length removed, Deletes as theirs stays put.
    // In the last case every edit touches the one before, so only the kind Other keeps them apart.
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
    // The steps are the first typing and the new edit. The new one starts at 0 + 3, right where
    // the first ended, yet the undo in between keeps them apart.
    EXPECT_EQ(Steps(history), 2);
    // Typing after an undo starts a step of its own, even where it would join.
    EditHistory again;
    again.record(Typed(0, 1));
    again.record(Typed(1, 1));
    again.stepBack();
    again.stepForward();
    again.record(Typed(2, 1));
    // The first two letters are one step, undone and redone together. The third would continue
    // them at position 2 but must stand alone.
    EXPECT_EQ(Steps(again), 2);
}
