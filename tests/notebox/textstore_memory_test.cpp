// The text store, its paragraph index and the edit history when memory runs
// out: every allocation of this program can be made to fail, the N-th from
// now, once or for good. An edit that fails must throw std::bad_alloc and
// leave everything as it was, compared whole with a plain string; reading
// must never throw.

#include "textstore.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

namespace {

// Allocations left before one fails; -1: none fails.
long Countdown = -1;
// Once one has failed, every one after it fails too.
bool ForGood = false;
bool Failing = false;
long Counted = 0;

void *Allocate(std::size_t size)
{
    ++Counted;
    if (Failing || (Countdown >= 0 && Countdown-- == 0)) {
        Failing = ForGood;
        throw std::bad_alloc();
    }
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// From now on the n-th allocation fails (1: the next), and with forGood
// every one after it.
struct FailingAllocations
{
    FailingAllocations(long n, bool forGood)
    {
        Countdown = n - 1;
        ForGood = forGood;
        Failing = false;
    }
    ~FailingAllocations()
    {
        Countdown = -1;
        Failing = false;
    }
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;
};

} // namespace

void *operator new(std::size_t size)
{
    return Allocate(size);
}
void *operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}

using notebox::Edit;
using notebox::EditHistory;
using notebox::Pos;
using notebox::TextStore;

namespace {

// The store against the string: the text, every paragraph, and the text as
// a note.
void ExpectHolds(const TextStore &store, const std::u16string &text)
{
    ASSERT_EQ(store.size(), Pos(text.size()));
    ASSERT_EQ(store.text(0, store.size()), text);
    ASSERT_EQ(store.note().toUtf16(), text);
    Pos start = 0;
    Pos paragraph = 0;
    for (Pos i = 0; i <= Pos(text.size()); ++i) {
        if (i < Pos(text.size()) && text[std::size_t(i)] != u'\n')
            continue;
        ASSERT_EQ(store.paragraphStart(paragraph), start) << "paragraph " << paragraph;
        ASSERT_EQ(store.paragraphEnd(paragraph), i) << "paragraph " << paragraph;
        ASSERT_EQ(store.paragraphOf(i), paragraph);
        ASSERT_EQ(store.isLastParagraph(paragraph), i == Pos(text.size()));
        start = i + 1;
        ++paragraph;
    }
    ASSERT_EQ(store.paragraphCount(), paragraph);
}

std::u16string Lines(std::size_t count, char16_t letter)
{
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i)
        text += std::u16string(1 + i % 7, letter) + u'\n';
    return text;
}

// One edit as the note box makes them: units typed or pasted, or a note's
// text put back (undo and redo).
struct Step
{
    const char *what;
    Pos from;
    Pos removed;
    std::u16string units;
    bool shared = false; // insert the units as a note of their own
    bool readAsNote = false; // before the edit the store is read as a note, as paging does
};

} // namespace

// Each edit of a session, with the N-th allocation failing, for every N
// until the edit needs no more, once or for good: each failure throws and
// changes nothing; then the edit is made, and everything holds.
TEST(TextStoreMemory, AnEditThatCannotGetItsMemoryChangesNothing)
{
    const std::u16string big(20000, u'x');
    const std::vector<Step> steps = {
        {"a letter typed into an empty store", 0, 0, u"a"},
        {"a letter after it", 1, 0, u"b"},
        {"a line break", 2, 0, u"\n"},
        {"a letter beyond Latin-1", 3, 0, u"\u20ac"},
        {"a paste of its own buffer", 1, 0, big + u"\nja rivi\n"},
        {"a letter typed while a note holds the text", 5, 0, u"c", false, true},
        {"a deletion across line breaks", 3, 20004, u""},
        {"a selection replaced", 0, 4, u"uusi\nteksti"},
        {"a note's text put back", 2, 0, u"palautettu\n" + Lines(50, u'p'), true},
        {"everything removed while a note holds it", 0, -1, u"", false, true},
        {"a paste of lines into nothing", 0, 0, Lines(3000, u'q')},
        {"more lines while a note holds the text", 100, 0, Lines(4000, u's'), false, true},
        {"typing in the middle of the lines", 5000, 0, u"keski"},
        {"typing on", 5005, 0, u"\u00e4"},
        {"a note's lines put back while a note holds the text", 7, 3, Lines(900, u't'), true, true},
    };
    for (const bool forGood : {false, true}) {
        SCOPED_TRACE(forGood ? "every allocation from the N-th on fails" : "the N-th fails");
        TextStore store;
        std::u16string model;
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            const Pos removed = step.removed < 0 ? Pos(model.size()) - step.from : step.removed;
            const NoteText shared(step.units);
            NoteText held;
            if (step.readAsNote)
                held = store.note(); // the edit must not change it
            for (long n = 1;; ++n) {
                SCOPED_TRACE(n);
                bool threw = false;
                {
                    const FailingAllocations failing(n, forGood);
                    try {
                        if (step.shared)
                            store.replace(step.from, removed, shared);
                        else
                            store.replace(step.from, removed, step.units);
                    } catch (const std::bad_alloc &) {
                        threw = true;
                    }
                }
                if (!threw)
                    break;
                ASSERT_NO_FATAL_FAILURE(ExpectHolds(store, model));
                ASSERT_LT(n, 100) << "the edit never got its memory";
            }
            if (step.readAsNote) {
                ASSERT_EQ(held.toUtf16(), model) << "a note read before the edit changed with it";
            }
            model.replace(std::size_t(step.from), std::size_t(removed), step.units);
            ASSERT_NO_FATAL_FAILURE(ExpectHolds(store, model));
        }
    }
}

// The paragraph index is found as the paragraphs are asked for; with no
// memory at all for it, every answer is still right, and none throws.
TEST(TextStoreMemory, ReadingNeverThrows)
{
    const std::u16string text = Lines(200000, u'r');
    std::vector<Pos> asked;
    for (Pos paragraph = 0; paragraph < 200001; paragraph += 997)
        asked.push_back(paragraph);
    std::vector<Pos> expected;
    {
        TextStore store;
        store.assign(text);
        for (const Pos paragraph : asked)
            expected.push_back(store.paragraphStart(paragraph));
    }
    for (const long n : {1L, 2L, 5L, 40L}) {
        SCOPED_TRACE(n);
        TextStore store;
        store.assign(text);
        store.paragraphStart(3); // the index has begun
        std::vector<Pos> starts;
        starts.reserve(asked.size());
        std::vector<Pos> ends;
        ends.reserve(asked.size());
        Pos count = 0;
        bool threw = false;
        {
            const FailingAllocations failing(n, true);
            try {
                for (const Pos paragraph : asked) {
                    starts.push_back(store.paragraphStart(paragraph));
                    ends.push_back(store.paragraphEnd(paragraph));
                    if (store.paragraphOf(starts.back()) != paragraph)
                        ends.back() = -1;
                }
                count = store.paragraphCount();
            } catch (const std::bad_alloc &) {
                threw = true;
            }
        }
        ASSERT_FALSE(threw);
        ASSERT_EQ(starts, expected);
        EXPECT_EQ(count, 200001);
        for (std::size_t i = 0; i < asked.size(); ++i) {
            ASSERT_EQ(ends[i], expected[i] + Pos(1 + asked[i] % 7)) << asked[i];
        }
        // Once there is memory again, the index goes on, and edits with it.
        store.replace(0, 0, u"alku\n");
        EXPECT_EQ(store.paragraphCount(), 200002);
        EXPECT_EQ(store.paragraphStart(asked.back() + 1), expected.back() + 5);
    }
}

// An edit recorded in the history with the N-th allocation failing: nothing
// recorded, undo as it was; joining a run of deletions needs memory too.
TEST(TextStoreMemory, AHistoryThatCannotGetItsMemoryChangesNothing)
{
    const auto removed = [](Pos position, const char16_t *text, Edit::Kind kind) {
        Edit edit;
        edit.kind = kind;
        edit.position = position;
        edit.removed = NoteText(text);
        return edit;
    };
    const std::vector<Edit> edits = {
        removed(9, u"c", Edit::Kind::DeleteBackward), removed(8, u"b", Edit::Kind::DeleteBackward),
        removed(7, u"a", Edit::Kind::DeleteBackward), removed(3, u"x", Edit::Kind::DeleteForward),
        removed(3, u"y", Edit::Kind::DeleteForward),  removed(0, u"uusi", Edit::Kind::Other),
    };
    // What undo takes, step by step, of a copy of a history.
    const auto spelled = [](EditHistory history) {
        std::vector<std::pair<Pos, std::u16string>> steps;
        while (Edit *edit = history.stepBack())
            steps.emplace_back(edit->position, edit->removed.toUtf16());
        return steps;
    };
    for (const bool forGood : {false, true}) {
        EditHistory history;
        for (const Edit &edit : edits) {
            for (long n = 1;; ++n) {
                const auto before = spelled(history);
                bool threw = false;
                {
                    const FailingAllocations failing(n, forGood);
                    try {
                        history.record(history.prepare(edit));
                    } catch (const std::bad_alloc &) {
                        threw = true;
                    }
                }
                if (!threw)
                    break;
                ASSERT_EQ(spelled(history), before) << "allocation " << n;
                ASSERT_LT(n, 50);
            }
        }
        const auto steps = spelled(history);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[0], std::make_pair(Pos(0), std::u16string(u"uusi")));
        EXPECT_EQ(steps[1], std::make_pair(Pos(3), std::u16string(u"xy")));
        EXPECT_EQ(steps[2], std::make_pair(Pos(7), std::u16string(u"abc")));
    }
}
