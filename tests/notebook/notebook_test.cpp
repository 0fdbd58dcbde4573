#include "notebook.h"
#include "recordingview.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Writes = std::vector<std::string>;

// The writes ShowPage makes for a page, spelled out by hand.
Writes ShowPageWrites(int page, const std::string &text)
{
    Writes writes = {"back on", "forward on"};
    if (page == 1)
        writes.push_back("back off");
    if (page == 10)
        writes.push_back("forward off");
    writes.push_back("label Viesti: " + std::to_string(page));
    writes.push_back("text " + text);
    for (int box = 1; box <= 10; ++box)
        writes.push_back("indicator " + std::to_string(box) + " off");
    writes.push_back("indicator " + std::to_string(page) + " on");
    return writes;
}

// A view that behaves like the real text box: writing its text raises a
// change, which captures the text straight back into the notebook.
struct CapturingView
{
    Notebook notebook;
    RecordingView view;
    NoteText shown; // what the text box holds

    CapturingView()
    {
        view.onTextWritten = [this](const NoteText &text) {
            shown = text;
            notebook.CaptureNote(text);
        };
        notebook.StartNotebook(view);
    }
    void type(std::u16string_view text)
    {
        shown = Note(text);
        notebook.CaptureNote(shown);
    }
    void goTo(int page)
    {
        while (notebook.currentPage() < page)
            notebook.NextPage(view);
        while (notebook.currentPage() > page)
            notebook.PreviousPage(view);
    }
};

// A view whose text box reports changes as the real window does: it hands the
// notebook the text box itself, and counts how often the notebook reads it.
struct SourceView final : NoteSource
{
    Notebook notebook;
    RecordingView view;
    NoteText shown;
    mutable int reads = 0;

    SourceView()
    {
        view.onTextWritten = [this](const NoteText &text) {
            shown = text;
            notebook.CaptureNote(*this);
        };
        notebook.StartNotebook(view);
    }
    NoteText CurrentText() const override
    {
        ++reads;
        return shown;
    }
    void type(std::u16string_view text)
    {
        shown = Note(text);
        notebook.CaptureNote(*this);
    }
    void goTo(int page)
    {
        while (notebook.currentPage() < page)
            notebook.NextPage(view);
        while (notebook.currentPage() > page)
            notebook.PreviousPage(view);
    }
};

TEST(StartNotebook, WritesTheLabelAndDisablesBackOnly)
{
    Notebook notebook;
    RecordingView view;
    notebook.StartNotebook(view);
    EXPECT_EQ(view.writes, (Writes {"label Viesti: 1", "back off"}));
    EXPECT_EQ(notebook.currentPage(), 1);
    for (int page = 1; page <= PageCount; ++page)
        EXPECT_TRUE(notebook.note(page).empty());
}

class ShowPageByPage : public testing::TestWithParam<int>
{
};

// Every page reached by paging forward, then back from page 10: the last
// ShowPage writes exactly the page's display, in order.
TEST_P(ShowPageByPage, WritesTheDisplayInOrder)
{
    const int page = GetParam();
    Notebook notebook;
    RecordingView view;
    notebook.StartNotebook(view);
    for (int p = 2; p <= page; ++p)
        notebook.NextPage(view);
    ASSERT_EQ(notebook.currentPage(), page);
    if (page > 1) {
        const Writes last(view.writes.end() - long(ShowPageWrites(page, "").size()),
                          view.writes.end());
        EXPECT_EQ(last, ShowPageWrites(page, ""));
    }

    while (notebook.currentPage() < PageCount)
        notebook.NextPage(view);
    while (notebook.currentPage() > page)
        notebook.PreviousPage(view);
    view.writes.clear();
    notebook.ShowPage(view);
    EXPECT_EQ(view.writes, ShowPageWrites(page, ""));
}

INSTANTIATE_TEST_SUITE_P(Pages, ShowPageByPage, testing::Range(1, 11));

TEST(PageDisplay, FollowsThePage)
{
    struct Case
    {
        int page;
        bool back;
        bool forward;
        const char *label;
    };
    const Case cases[] = {
        {1, false, true, "Viesti: 1"},
        {2, true, true, "Viesti: 2"},
        {9, true, true, "Viesti: 9"},
        {10, true, false, "Viesti: 10"},
    };
    for (const Case &c : cases) {
        CapturingView pad;
        pad.goTo(c.page);
        pad.type(u"sivu");
        const PageDisplay display = pad.notebook.display();
        EXPECT_EQ(display.backEnabled, c.back) << c.page;
        EXPECT_EQ(display.forwardEnabled, c.forward) << c.page;
        EXPECT_EQ(display.label, c.label);
        EXPECT_EQ(display.text, Note(u"sivu"));
        for (int box = 1; box <= PageCount; ++box)
            EXPECT_EQ(display.indicators[box - 1], box == c.page ? IndicatorOn : IndicatorOff)
                << "page " << c.page << " box " << box;
    }
}

// The write of the text box inside ShowPage captures back into the page just
// shown, so paging over every page and back changes no note.
TEST(Paging, TheNestedCaptureChangesNoNote)
{
    CapturingView pad;
    std::vector<std::u16string> texts;
    for (int page = 1; page <= PageCount; ++page) {
        pad.goTo(page);
        texts.push_back(u"sivu " + std::u16string(1, char16_t(u'0' + page % 10)) + u"\nrivi");
        pad.type(texts.back());
    }
    pad.goTo(1);
    pad.goTo(10);
    pad.goTo(4);
    for (int page = 1; page <= PageCount; ++page)
        EXPECT_EQ(pad.notebook.note(page), Note(texts[page - 1])) << "page " << page;
    EXPECT_EQ(pad.shown, Note(texts[3]));
}

TEST(Paging, TypedTextSurvivesAndOtherPagesStayEmpty)
{
    CapturingView pad;
    pad.goTo(3);
    pad.type(u"Kauppaan: maitoa, leipää\n\n  ja voita  ");
    pad.notebook.NextPage(pad.view);
    EXPECT_EQ(pad.shown, NoteText());
    EXPECT_TRUE(pad.notebook.note(4).empty());
    pad.notebook.PreviousPage(pad.view);
    EXPECT_EQ(pad.shown, Note(u"Kauppaan: maitoa, leipää\n\n  ja voita  "));
    EXPECT_EQ(pad.notebook.currentPage(), 3);
}

TEST(CaptureNote, ReplacesTheWholeNote)
{
    CapturingView pad;
    pad.type(u"ensimmäinen");
    pad.type(u"toinen");
    EXPECT_EQ(pad.notebook.note(1), Note(u"toinen"));
    pad.type(u"");
    EXPECT_TRUE(pad.notebook.note(1).empty());
}

TEST(ResetNotebook, FromPageSevenGivesTheStartDisplay)
{
    CapturingView pad;
    for (int page : {2, 5, 7}) {
        pad.goTo(page);
        pad.type(u"teksti");
    }
    pad.view.writes.clear();
    pad.notebook.ResetNotebook(pad.view);

    // The view hears that every note went, then sees page 1.
    Writes expected = {"emptied"};
    for (const std::string &write : ShowPageWrites(1, ""))
        expected.push_back(write);
    EXPECT_EQ(pad.view.writes, expected);
    EXPECT_EQ(pad.notebook.currentPage(), 1);
    for (int page = 1; page <= PageCount; ++page)
        EXPECT_TRUE(pad.notebook.note(page).empty()) << "page " << page;
    EXPECT_EQ(pad.shown, NoteText());
}

// Capturing the text box itself: typing copies nothing, and every reader
// still sees exactly what the text box holds.
TEST(SourceCapture, TypingCopiesNothingAndReadersSeeTheTextBox)
{
    SourceView pad;
    pad.goTo(3);
    std::u16string text;
    for (int key = 0; key < 1000; ++key) {
        text += u'a' + char16_t(key % 26);
        pad.type(text);
    }
    EXPECT_EQ(pad.reads, 0);
    EXPECT_EQ(pad.notebook.note(3), Note(text));
    EXPECT_EQ(pad.reads, 1);
    EXPECT_EQ(pad.notebook.display().text, Note(text));
}

TEST(SourceCapture, PagingReadsTheTextBoxOnceAndOnlyAfterTyping)
{
    SourceView pad;
    pad.type(u"eka");
    pad.notebook.NextPage(pad.view);
    EXPECT_EQ(pad.reads, 1);
    pad.notebook.NextPage(pad.view); // nothing typed on page 2
    pad.notebook.PreviousPage(pad.view);
    pad.notebook.PreviousPage(pad.view);
    EXPECT_EQ(pad.reads, 1);
    EXPECT_EQ(pad.shown, Note(u"eka"));
    EXPECT_EQ(pad.notebook.note(1), Note(u"eka"));
    EXPECT_TRUE(pad.notebook.note(2).empty());
}

// Readers of the notebook (a print, pressed many times) share one copy of
// what the text box holds until it changes again; a copy taken before a
// change keeps the text as it was.
TEST(SourceCapture, ReadersShareOneCopyUntilTheTextBoxChanges)
{
    SourceView pad;
    pad.goTo(4);
    pad.notebook.CaptureNote(Note(u"neljä")); // a note kept in the notebook
    pad.goTo(5);
    pad.type(u"ensin");
    const NoteText first = pad.notebook.note(5);
    const NoteText again = pad.notebook.note(5);
    EXPECT_EQ(pad.reads, 1);
    EXPECT_TRUE(again.sharesWith(first));
    EXPECT_TRUE(pad.notebook.note(4).sharesWith(pad.notebook.note(4)));
    pad.type(u"sitten");
    const NoteText later = pad.notebook.note(5);
    EXPECT_EQ(pad.reads, 2);
    EXPECT_EQ(first, Note(u"ensin"));
    EXPECT_EQ(later, Note(u"sitten"));
    // Leaving the page keeps the copy already read: no further read.
    pad.notebook.NextPage(pad.view);
    EXPECT_EQ(pad.reads, 2);
    EXPECT_TRUE(pad.notebook.note(5).sharesWith(later));
}

TEST(SourceCapture, TheNestedCaptureChangesNoNote)
{
    SourceView pad;
    for (int page = 1; page <= PageCount; ++page) {
        pad.goTo(page);
        pad.type(u"sivu " + std::u16string(1, char16_t(u'0' + page % 10)));
    }
    pad.goTo(1);
    pad.goTo(10);
    pad.goTo(6);
    for (int page = 1; page <= PageCount; ++page)
        EXPECT_EQ(pad.notebook.note(page),
                  Note(u"sivu " + std::u16string(1, char16_t(u'0' + page % 10))))
            << "page " << page;
}

TEST(SourceCapture, ResetAndDetachKeepTheRightNotes)
{
    SourceView pad;
    pad.goTo(7);
    pad.type(u"seitsemän");
    pad.notebook.ResetNotebook(pad.view);
    EXPECT_EQ(pad.reads, 0);
    for (int page = 1; page <= PageCount; ++page)
        EXPECT_TRUE(pad.notebook.note(page).empty());
    pad.type(u"uusi");
    pad.notebook.DetachSource(pad);
    pad.shown = Note(u"the text box is gone");
    EXPECT_EQ(pad.notebook.note(1), Note(u"uusi"));
}

TEST(SourceCapture, AnEagerCaptureTakesOver)
{
    SourceView pad;
    pad.type(u"laiska");
    pad.notebook.CaptureNote(Note(u"suora"));
    pad.shown = Note(u"ei tämä");
    EXPECT_EQ(pad.notebook.note(1), Note(u"suora"));
}

TEST(ArrowPaging, MovesAtMostOnePageWithinTheBounds)
{
    struct Case
    {
        int page;
        int key;
        int expected;
    };
    const Case cases[] = {
        {1, KeyLeft, 1},   {1, KeyRight, 2},   {5, KeyLeft, 4},  {5, KeyRight, 6},
        {9, KeyRight, 10}, {10, KeyRight, 10}, {10, KeyLeft, 9}, {5, 38, 5}, // Up
        {5, 40, 5}, // Down
        {5, 36, 5}, // Home
        {5, 'A', 5},       {5, 0, 5},          {5, 16, 5}, // Shift
    };
    for (const Case &c : cases) {
        CapturingView pad;
        pad.goTo(c.page);
        pad.view.writes.clear();
        // Asked first, the notebook tells whether the key will turn the page.
        EXPECT_EQ(pad.notebook.ArrowTurnsPage(c.key), c.expected != c.page)
            << "page " << c.page << " key " << c.key;
        pad.notebook.ArrowPaging(c.key, pad.view);
        EXPECT_EQ(pad.notebook.currentPage(), c.expected) << "page " << c.page << " key " << c.key;
        const auto shows
            = std::count_if(pad.view.writes.begin(), pad.view.writes.end(),
                            [](const std::string &w) { return w.starts_with("label"); });
        EXPECT_EQ(shows, c.expected == c.page ? 0 : 1) << "page " << c.page << " key " << c.key;
    }
}

TEST(ArrowPaging, HeldRightStopsAtPageTen)
{
    CapturingView pad;
    std::vector<int> pages;
    for (int press = 0; press < 15; ++press) {
        pad.notebook.ArrowPaging(KeyRight, pad.view);
        pages.push_back(pad.notebook.currentPage());
    }
    EXPECT_EQ(pages, (std::vector<int> {2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10, 10, 10, 10}));
}

// A note is the text box's text exactly: every code unit kept, nothing trimmed.
TEST(NoteText, KeepsEveryCodeUnit)
{
    const std::u16string texts[] = {
        u"",
        u" ",
        u"  välilyönnit ympärillä  ",
        u"Äiti ja Öljy, åke",
        u"rivi 1\nrivi 2\r\nrivi 3\rrivi 4\u2029",
        u"emoji \U0001F600 ja \u20AC",
        std::u16string(u"nul\0kesken", 10),
        std::u16string {u'a', char16_t(0xD800), u'b', char16_t(0xDFFF)}, // lone surrogates
        u"\u00FF\u0100", // the last one-byte unit next to the first two-byte one
    };
    for (const std::u16string &text : texts) {
        CapturingView pad;
        pad.type(text);
        pad.notebook.NextPage(pad.view);
        pad.notebook.PreviousPage(pad.view);
        EXPECT_EQ(pad.notebook.note(1).toUtf16(), text) << Spell(Note(text));
        EXPECT_EQ(pad.notebook.note(1).size(), text.size());
    }
}

// A copy shares the text it was made from, and compares by content.
TEST(NoteText, CopiesShareTheirText)
{
    const NoteText wide = Note(u"leveä \u20AC");
    const NoteText narrow = Note(u"kapea");
    for (const NoteText &text : {wide, narrow}) {
        const NoteText copy = text; // NOLINT: the copy is the point
        EXPECT_TRUE(copy.sharesWith(text));
        EXPECT_EQ(copy, text);
        EXPECT_FALSE(Note(text.toUtf16()).sharesWith(text));
        EXPECT_EQ(Note(text.toUtf16()), text);
    }
    EXPECT_EQ(NoteText(), Note(u""));
    EXPECT_TRUE(NoteText().empty());
    EXPECT_NE(wide, narrow);
}

TEST(NoteText, KeepsOneByteUnitsCompactly)
{
    EXPECT_TRUE(Note(u"Äiti ja öljy \u00FF").isLatin1());
    EXPECT_EQ(Note(u"Äiti").latin1(), std::string_view("\xC4iti"));
    EXPECT_FALSE(Note(u"\u0100").isLatin1());
    EXPECT_EQ(Note(u"\U0001F600").utf16(), std::u16string_view(u"\U0001F600"));
    EXPECT_EQ(Note(u"abc"), NoteText::fromLatin1("abc"));
    EXPECT_NE(Note(u"abc"), Note(u"abd"));
}

} // namespace

// A note of pieces of several buffers, in both forms, as the text box makes
// them: it reads as one text whatever its pieces, parts of it share its
// buffers, and notes of other pieces with the same text are equal.
TEST(NoteText, PiecesReadAsOneText)
{
    const std::u16string parts[] = {u"osta maitoa\n", u"\u20AC ja \U0001F600", u"", u"\u00E4iti"};
    auto pieces = std::make_shared<NotePieces>();
    std::u16string whole;
    for (const std::u16string &part : parts) {
        // Each part in the middle of a buffer of its own, between other text.
        const std::u16string around = u"<<" + part + u">>";
        pieces->pieces.push_back({NoteBuffer::make(around), 2, part.size()});
        whole += part;
        pieces->ends.push_back(whole.size());
    }
    const NoteText note(pieces);
    ASSERT_EQ(note.size(), whole.size());
    EXPECT_EQ(note.toUtf16(), whole);
    for (std::size_t i = 0; i < whole.size(); ++i)
        EXPECT_EQ(note.at(i), whole[i]) << i;
    EXPECT_EQ(note, Note(whole));
    EXPECT_NE(note, Note(whole.substr(1)));
    EXPECT_FALSE(note.isLatin1());
    for (std::size_t from = 0; from <= whole.size(); ++from) {
        for (std::size_t to = from; to <= whole.size(); ++to) {
            const NoteText part = note.slice(from, to);
            ASSERT_EQ(part.toUtf16(), whole.substr(from, to - from)) << from << ".." << to;
            ASSERT_EQ(NoteText::joined(note.slice(0, from), part).toUtf16(), whole.substr(0, to));
        }
    }
    // A slice shares the note's buffers: the pieces of the whole and of its
    // parts joined again are the same buffers.
    const NoteText again = NoteText::joined(note.slice(0, 5), note.slice(5, whole.size()));
    ASSERT_EQ(again.pieces()->pieces.size(), 3u); // the empty part has no piece
    EXPECT_EQ(again.pieces()->pieces[0].buffer, pieces->pieces[0].buffer);
    EXPECT_EQ(again, note);
}

TEST(NoteText, KnowsWhetherItsLineEndsAreAllNewlines)
{
    for (const auto &[text, only] : {std::pair {u"yksi\nkaksi", true},
                                     {u"yksi\r\nkaksi", false},
                                     {u"yksi\u2028kaksi", false},
                                     {u"yksi\u2029", false},
                                     {u"", true}}) {
        EXPECT_EQ(Note(text).onlyNewlines(), only) << Spell(Note(text));
        EXPECT_EQ(NoteText::fromLatin1(std::string(text, text + std::u16string_view(text).size()))
                      .onlyNewlines(),
                  only || std::u16string_view(text).find(u'\r') == std::u16string_view::npos);
    }
}
