// Typing and paging in the main window, each beside the same work in a bare
// text box, at note sizes from 1 KiB to 10 MiB.
//
// "form1" is the real main window: its Text1 box, its window-wide key filter,
// and its textChanged connection that hands the text box to the notebook on
// every change; paging is the notebook's NextPage and PreviousPage, which
// write the page label, the buttons, the indicators and the text box.
// "bare" is a QPlainTextEdit of the same size and settings in a window of the
// same size, with nothing connected; its paging is two setPlainText calls.
//
// One iteration is one keystroke (alternately a typed character and
// Backspace, so the note keeps its size) or one page turn (alternately forward
// and back). A keystroke is a real key press and release given to the
// window's QWindow, as the window system hands them over: the shortcut
// override, QWidgetWindow's delivery to the focused widget, the event filters
// and the text box's own handling all run. Each iteration's time includes the
// event loop's deferred work (layout, repaint, the flush to the offscreen
// screen): Settle() runs the loop until it delivers nothing more.
//
// "capture" times what copying the text on every change would cost, piece by
// piece (toPlainText, then the conversion to a NoteText, then the notebook's
// CaptureNote of that copy): the main window's first design did this.
//
// "paste" is one paste of a large text with Ctrl+V into an empty text box:
// 50 MiB of short lines, and one line of 5 MiB with no space. The bare box
// breaks the 5 MiB line anywhere too: with Qt's word-boundary wrapping a
// bare box would take hours over it.

#include "boxes.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace boxes;

struct NoteSize
{
    const char *name;
    qsizetype length;
};

constexpr NoteSize Sizes[] = {
    {"1KiB", 1024},
    {"100KiB", 100 * 1024},
    {"1MiB", 1024 * 1024},
    {"10MiB", 10 * 1024 * 1024},
};

enum class Side { Bare, MainWindow };

// Built on first use and kept: a 10 MiB window takes seconds to fill, and the
// library calls each benchmark more than once.
std::map<std::pair<Side, qsizetype>, std::unique_ptr<TextBoxUnderTest>> Fixtures;

TextBoxUnderTest &Fixture(Side side, qsizetype length)
{
    auto &fixture = Fixtures[{side, length}];
    if (!fixture) {
        const QString first = MakeNote(length, 1);
        const QString second = MakeNote(length, 2);
        if (side == Side::MainWindow)
            fixture = std::make_unique<MainWindowUnderTest>(first, second);
        else
            fixture = std::make_unique<BareTextBoxUnderTest>(first, second);
    }
    return *fixture;
}

enum class Caret { End, Middle };

void PlaceCaret(TextBoxUnderTest &box, Caret caret)
{
    box.placeCaret(caret == Caret::End ? box.length() : (box.length() + 1) / 2);
}

void TypingBench(benchmark::State &state, Side side, qsizetype length, Caret caret)
{
    TextBoxUnderTest &box = Fixture(side, length);
    box.activate();
    PlaceCaret(box, caret);
    Settle();
    QWindow *const window = box.window().windowHandle();

    // The keys must reach the text box, and in the main window the notebook.
    Keystroke(window, true);
    if (box.length() != length + 1 || box.capturedLength() != length + 1) {
        state.SkipWithError("the typed character did not arrive");
        return;
    }
    Keystroke(window, false);
    if (box.length() != length || box.capturedLength() != length) {
        state.SkipWithError("Backspace did not arrive");
        return;
    }

    std::vector<double> samples;
    double typeSeconds = 0;
    double eraseSeconds = 0;
    bool type = true;
    const std::uint64_t paintsBefore = App()->paints;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Keystroke(window, type);
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
        (type ? typeSeconds : eraseSeconds) += seconds;
        type = !type;
    }
    const double paints = double(App()->paints - paintsBefore);
    if (!type)
        Keystroke(window, false);
    if (box.length() != length || box.capturedLength() != length)
        state.SkipWithError("the note did not keep its size");

    const double keys = double(samples.size());
    const double typed = std::ceil(keys / 2);
    const double erased = keys - typed;
    state.counters["type_us"] = typed > 0 ? typeSeconds / typed * 1e6 : 0;
    state.counters["erase_us"] = erased > 0 ? eraseSeconds / erased * 1e6 : 0;
    state.counters["median_us"] = Median(std::move(samples)) * 1e6;
    state.counters["paints"] = keys > 0 ? paints / keys : 0;
}

void PagingBench(benchmark::State &state, Side side, qsizetype length)
{
    TextBoxUnderTest &box = Fixture(side, length);
    box.activate();

    std::vector<double> samples;
    bool forward = true;
    const std::uint64_t paintsBefore = App()->paints;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        box.turnPage(forward);
        Settle();
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
        forward = !forward;
    }
    const double paints = double(App()->paints - paintsBefore);
    const double turns = double(samples.size());
    if (!forward) {
        box.turnPage(false);
        Settle();
    }
    if (box.length() != length || box.capturedLength() != length)
        state.SkipWithError("paging lost the note");

    state.counters["median_ms"] = Median(std::move(samples)) * 1e3;
    state.counters["paints"] = turns > 0 ? paints / turns : 0;
}

// What reading a note out of a text box costs: the bare box's toPlainText,
// and the main window's GetText (and CaptureNote of it), which the notebook
// does when the page that was typed on is left.
enum class Capture { ToPlainText, GetText, CaptureNote };

void CaptureBench(benchmark::State &state, qsizetype length, Capture part)
{
    QPlainTextEdit &textBox
        = static_cast<BareTextBoxUnderTest &>(Fixture(Side::Bare, length)).plainTextEdit();
    notebox::NoteBox &noteBox
        = static_cast<MainWindowUnderTest &>(Fixture(Side::MainWindow, length)).noteBox();
    Notebook notebook;
    for (auto _ : state) {
        switch (part) {
        case Capture::ToPlainText:
            benchmark::DoNotOptimize(textBox.toPlainText());
            break;
        case Capture::GetText:
            benchmark::DoNotOptimize(forms::GetText(&noteBox));
            break;
        case Capture::CaptureNote:
            notebook.CaptureNote(forms::GetText(&noteBox));
            break;
        }
        benchmark::ClobberMemory();
    }
    if (qsizetype(notebook.note(1).size()) != (part == Capture::CaptureNote ? length : 0))
        state.SkipWithError("the note was not captured");
}

enum class Paste { ShortLines, OneLongRun };

void PasteBench(benchmark::State &state, Side side, Paste paste)
{
    TextBoxUnderTest &box = Fixture(side, Sizes[0].length);
    box.activate();
    QString text;
    if (paste == Paste::ShortLines) {
        text = MakeNote(50 * 1024 * 1024, 3);
    } else {
        text = QString(5 * 1024 * 1024, u'x');
        if (side == Side::Bare)
            static_cast<BareTextBoxUnderTest &>(box).plainTextEdit().setWordWrapMode(
                QTextOption::WrapAnywhere);
    }
    QGuiApplication::clipboard()->setText(text);
    QWindow *const window = box.window().windowHandle();
    for (auto _ : state) {
        box.setText(QString());
        Settle();
        const Clock::time_point start = Clock::now();
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        Settle();
        state.SetIterationTime(SecondsSince(start));
        if (box.length() != text.size() || box.capturedLength() != text.size()) {
            state.SkipWithError("the paste did not arrive whole");
            break;
        }
    }
    // Back as the other benchmarks expect the box; empty first, or the bare box
    // would lay the long line out again at word boundaries.
    box.setText(QString());
    if (side == Side::Bare)
        static_cast<BareTextBoxUnderTest &>(box).plainTextEdit().setWordWrapMode(
            QTextOption::WrapAtWordBoundaryOrAnywhere);
    box.setText(MakeNote(Sizes[0].length, 1));
    Settle();
}

// --- Keys in long paragraphs, and page turns onto them -------------------------

// One letter with 200,000 marks (400 kB) between a few letters, then a
// short line: text no person reads, which a note may still be pasted.
QString HugeCluster()
{
    return QStringLiteral("abe") + QString(200 * 1000, QChar(0x0301))
        + QStringLiteral("cd\nnext line");
}
const qsizetype HugeClusterLength = HugeCluster().size();

constexpr NoteSize ParagraphSizes[] = {
    {"1kB", 1000},
    {"100kB", 100 * 1000},
    {"1MB", 1000 * 1000},
    {"5MB", 5 * 1000 * 1000},
    {"one_letter_200k_marks", 0}, // HugeClusterLength
};

enum class Where { Start, Middle, End };

const char *WhereName(Where where)
{
    return where == Where::Start ? "start" : where == Where::Middle ? "middle" : "end";
}

// A key and the keys after it that put the paragraph (and mostly the caret)
// back as they were; only the first is the key measured.
struct KeyGroup
{
    const char *name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
};

std::vector<KeyGroup> KeyGroups(Where where)
{
    const bool end = where == Where::End;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // At the end a key that moves on has nowhere to go: there it moves back first.
    auto pair = [end](Qt::Key forward, Qt::Key back, Qt::KeyboardModifiers modifiers) {
        return end ? std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> {{back, modifiers},
                                                                             {forward, modifiers}}
                   : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> {{forward, modifiers},
                                                                             {back, modifiers}};
    };
    // In the main window Right turns the page on page 1 and Left on every
    // other; Left on page 1 only moves the caret, so Left it is, the caret
    // drifting left from where it was placed.
    return {
        {"arrow", {{Qt::Key_Left, none}}},
        {"letter", {{Qt::Key_A, none}, {Qt::Key_Backspace, none}}},
        {"backspace", {{Qt::Key_Backspace, none}, {Qt::Key_A, none}}},
        {"delete", {{Qt::Key_Delete, none}, {Qt::Key_A, none}, {Qt::Key_Left, none}}},
        {"home_end", pair(Qt::Key_End, Qt::Key_Home, none)},
        {"up_down", pair(Qt::Key_Down, Qt::Key_Up, none)},
        {"page_up_down", pair(Qt::Key_PageDown, Qt::Key_PageUp, none)},
        {"shift_arrow", {{Qt::Key_Left, shift}}},
    };
}

// The main window and the bare box each with one long paragraph on the page,
// built once per size and side.
std::map<std::pair<Side, qsizetype>, std::unique_ptr<TextBoxUnderTest>> ParagraphFixtures;

TextBoxUnderTest &ParagraphFixture(Side side, qsizetype length)
{
    auto &fixture = ParagraphFixtures[{side, length}];
    if (!fixture) {
        const QString paragraph
            = length == HugeClusterLength ? HugeCluster() : MakeParagraph(length, 7);
        if (side == Side::MainWindow)
            fixture = std::make_unique<MainWindowUnderTest>(paragraph, QString());
        else
            fixture = std::make_unique<BareTextBoxUnderTest>(paragraph, QString());
    }
    return *fixture;
}

void KeysBench(benchmark::State &state, Side side, qsizetype length, Where where, std::size_t group)
{
    TextBoxUnderTest &box = ParagraphFixture(side, length);
    box.activate();
    const KeyGroup keys = KeyGroups(where)[group];
    // Backspace at the very start and Delete at the very end have nothing to
    // take: there they stand a character in.
    qsizetype caret = where == Where::Start ? 0 : where == Where::Middle ? length / 2 : length;
    if (keys.keys[0].first == Qt::Key_Backspace && caret == 0)
        caret = 1;
    if (keys.keys[0].first == Qt::Key_Delete && caret == length)
        caret = length - 1;
    box.placeCaret(caret);
    Settle();
    QWindow *const window = box.window().windowHandle();
    std::vector<double> cpu;
    for (auto _ : state) {
        for (std::size_t i = 0; i < keys.keys.size(); ++i) {
            const double startCpu = CpuSeconds();
            const Clock::time_point start = Clock::now();
            QTest::keyClick(window, keys.keys[i].first, keys.keys[i].second);
            Settle();
            if (i == 0) {
                state.SetIterationTime(SecondsSince(start));
                cpu.push_back(CpuSeconds() - startCpu);
            }
        }
    }
    if (box.length() != length || box.capturedLength() != length)
        state.SkipWithError("the paragraph did not keep its size");
    double sum = 0;
    for (double seconds : cpu)
        sum += seconds;
    state.counters["cpu_ms"] = cpu.empty() ? 0 : sum / double(cpu.size()) * 1e3;
    state.counters["cpu_ms_max"]
        = cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()) * 1e3;
}

// What a page holds in the page-turn benchmarks: the same 3 MB of words,
// as one line or in 80-character lines; one 3 MB run without a space; and
// the pages turned from.
enum class Page { OneLine, ShortLines, Run, HugeCluster, Empty };

const char *PageName(Page page)
{
    switch (page) {
    case Page::OneLine:
        return "3MB_one_line";
    case Page::ShortLines:
        return "3MB_in_80_character_lines";
    case Page::Run:
        return "3MB_run_without_a_space";
    case Page::HugeCluster:
        return "one_letter_200k_marks";
    case Page::Empty:
        return "empty";
    }
    return "";
}

// The page turned onto and the page turned from hold different words.
QString PageText(Page page, std::uint32_t seed)
{
    constexpr qsizetype Length = 3 * 1000 * 1000;
    switch (page) {
    case Page::OneLine:
        return MakeParagraph(Length, seed);
    case Page::ShortLines: {
        QString text = MakeParagraph(Length, seed);
        for (qsizetype at = 79; at < text.size(); at += 80)
            text[at] = u'\n';
        return text;
    }
    case Page::Run:
        return QString(Length, u'x');
    case Page::HugeCluster:
        return HugeCluster();
    case Page::Empty:
        return QString();
    }
    return {};
}

void TurnOntoBench(benchmark::State &state, Side side, Page onto, Page from)
{
    const QString target = PageText(onto, 9);
    const QString origin = PageText(from, 11);
    std::unique_ptr<TextBoxUnderTest> box;
    if (side == Side::MainWindow) {
        box = std::make_unique<MainWindowUnderTest>(origin, target);
    } else {
        auto bare = std::make_unique<BareTextBoxUnderTest>(origin, target);
        // The bare box breaks anywhere where the run needs it, as the
        // program's first box did.
        if (onto == Page::Run || from == Page::Run)
            bare->plainTextEdit().setWordWrapMode(QTextOption::WrapAnywhere);
        box = std::move(bare);
    }
    box->activate();
    Settle();
    std::vector<double> cpu;
    for (auto _ : state) {
        const double startCpu = CpuSeconds();
        const Clock::time_point start = Clock::now();
        box->turnPage(true);
        Settle();
        state.SetIterationTime(SecondsSince(start));
        cpu.push_back(CpuSeconds() - startCpu);
        if (box->length() != target.size()) {
            state.SkipWithError("the page did not show its note");
            break;
        }
        box->turnPage(false);
        Settle();
    }
    double sum = 0;
    for (double seconds : cpu)
        sum += seconds;
    state.counters["cpu_ms"] = cpu.empty() ? 0 : sum / double(cpu.size()) * 1e3;
}

const char *SideName(Side side)
{
    return side == Side::MainWindow ? "form1" : "bare";
}

void RegisterAll()
{
    for (const Where where : {Where::Start, Where::Middle, Where::End}) {
        for (const NoteSize &size : ParagraphSizes) {
            const std::vector<KeyGroup> groups = KeyGroups(where);
            for (std::size_t group = 0; group < groups.size(); ++group) {
                for (const Side side : {Side::Bare, Side::MainWindow}) {
                    // The bare box is measured for arrows and letters, the
                    // keys its cost is known by; a key of it in a megabyte
                    // paragraph takes a good part of a second.
                    const bool cluster = size.length == 0;
                    if (side == Side::Bare && (group > 1 || cluster))
                        continue;
                    // In the middle of the letter Backspace and Delete take
                    // a mark or the rest of the letter, which one letter typed
                    // does not put back.
                    const std::string key = groups[group].name;
                    if (cluster && where == Where::Middle
                        && (key == "backspace" || key == "delete"))
                        continue;
                    const std::string name = std::string("keys/") + groups[group].name + "/"
                        + size.name + "/" + WhereName(where) + "/" + SideName(side);
                    auto *bench = benchmark::RegisterBenchmark(
                                      name.c_str(), KeysBench, side,
                                      cluster ? HugeClusterLength : size.length, where, group)
                                      ->UseManualTime()
                                      ->Unit(benchmark::kMillisecond);
                    if (side == Side::Bare && size.length >= 1000 * 1000)
                        bench->Iterations(2);
                }
            }
        }
    }
    for (const Page from : {Page::ShortLines, Page::OneLine, Page::Empty}) {
        for (const Page onto : {Page::OneLine, Page::ShortLines, Page::Run, Page::HugeCluster}) {
            for (const Side side : {Side::Bare, Side::MainWindow}) {
                // Qt's box takes seconds for each turn onto the letter.
                if (side == Side::Bare && onto == Page::HugeCluster)
                    continue;
                const std::string name = std::string("turn_onto/") + PageName(onto) + "/from_"
                    + PageName(from) + "/" + SideName(side);
                auto *bench
                    = benchmark::RegisterBenchmark(name.c_str(), TurnOntoBench, side, onto, from)
                          ->UseManualTime()
                          ->Unit(benchmark::kMillisecond);
                if (side == Side::Bare)
                    bench->Iterations(2);
            }
        }
    }
    for (const Caret caret : {Caret::End, Caret::Middle}) {
        for (const NoteSize &size : Sizes) {
            for (const Side side : {Side::Bare, Side::MainWindow}) {
                const std::string name = std::string("typing/")
                    + (caret == Caret::End ? "end" : "middle") + "/" + size.name + "/"
                    + SideName(side);
                benchmark::RegisterBenchmark(name.c_str(), TypingBench, side, size.length, caret)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    for (const NoteSize &size : Sizes) {
        for (const Side side : {Side::Bare, Side::MainWindow}) {
            const std::string name = std::string("paging/") + size.name + "/" + SideName(side);
            auto *bench = benchmark::RegisterBenchmark(name.c_str(), PagingBench, side, size.length)
                              ->UseManualTime()
                              ->Unit(benchmark::kMillisecond);
            // A 10 MiB page turn takes most of a second: ask for several.
            if (size.length >= 10 * 1024 * 1024)
                bench->MinTime(4.0);
        }
    }
    for (const auto &[paste, pasteName] :
         {std::pair {Paste::ShortLines, "50MiB"}, {Paste::OneLongRun, "5MiB_one_line"}}) {
        for (const Side side : {Side::Bare, Side::MainWindow}) {
            const std::string name = std::string("paste/") + pasteName + "/" + SideName(side);
            benchmark::RegisterBenchmark(name.c_str(), PasteBench, side, paste)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    for (const NoteSize &size : Sizes) {
        for (const auto &[part, partName] : {std::pair {Capture::ToPlainText, "to_plain_text"},
                                             {Capture::GetText, "get_text"},
                                             {Capture::CaptureNote, "capture_note"}}) {
            const std::string name = std::string("capture/") + size.name + "/" + partName;
            benchmark::RegisterBenchmark(name.c_str(), CaptureBench, size.length, part)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // glibc moves its mmap threshold as large blocks come and go, and trims
    // the heap when its top is free, so whether a large note's next copy
    // costs fresh pages depends on what happened to be freed before: that
    // swung the bare side's paging by 15 % from run to run and made it slower
    // than the main window's. Fixed thresholds make both sides pay alike.
    // TYPING_BENCH_MALLOC=glibc keeps glibc's own behaviour.
    if (qgetenv("TYPING_BENCH_MALLOC") != "glibc") {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CountingApplication app(argc, argv);
    // The caret does not blink: a blink would repaint inside some
    // measurements and not others.
    QApplication::setCursorFlashTime(0);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    Fixtures.clear(); // the windows go before the application does
    ParagraphFixtures.clear();
    benchmark::Shutdown();
    return 0;
}
