// What a note costs, as ratios measured in one run: each benchmark measures
// two cases in turns, so that the machine's load and drift fall on both
// alike, and reports the ratio of the second to the first.
//
// - turn/onto_10MiB_over_onto_1KiB: a page turn onto a note of 10 MiB against
//   one onto a note of 1 KiB, both of short lines of words (the notebook's
//   NextPage and PreviousPage, the event loop's deferred work included).
// - key/middle_of_1MB_paragraph_over_empty_note: a key (a letter and
//   Backspace, in turns) in the middle of one paragraph of 1 MB against a key
//   on an empty note.
// - paste/64MiB_one_line_over_lines, select_all/64MiB_one_line_over_lines:
//   Ctrl+V of 64 MiB of words as one line against the same words with line
//   breaks, into an empty note, then Ctrl+A on what was pasted.
//
// The counters: the mean of each case in ms (`first_ms`, `second_ms`), their
// ratio (`ratio`) and the ratio of the medians (`median_ratio`). Runs on
// Qt's offscreen platform.

#include "boxes.h"

#include <QClipboard>
#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace boxes;

namespace {

struct Pair
{
    std::vector<double> first;
    std::vector<double> second;

    void report(benchmark::State &state) const
    {
        const auto mean = [](const std::vector<double> &samples) {
            double sum = 0;
            for (const double sample : samples)
                sum += sample;
            return samples.empty() ? 0 : sum / double(samples.size());
        };
        const double a = mean(first);
        const double b = mean(second);
        state.counters["first_ms"] = a * 1e3;
        state.counters["second_ms"] = b * 1e3;
        state.counters["ratio"] = a > 0 ? b / a : 0;
        const double medianA = Median(first);
        state.counters["median_ratio"] = medianA > 0 ? Median(second) / medianA : 0;
    }
};

// Times one step and the event loop's work after it.
template<class Step> double Timed(Step &&step)
{
    const Clock::time_point start = Clock::now();
    step();
    Settle();
    return SecondsSince(start);
}

std::unique_ptr<MainWindowUnderTest> MainWindowWith(const QString &first, const QString &second)
{
    auto box = std::make_unique<MainWindowUnderTest>(first, second);
    box->activate();
    return box;
}

void TurnRatioBench(benchmark::State &state)
{
    constexpr qsizetype Small = 1024;
    constexpr qsizetype Large = 10 * 1024 * 1024;
    const auto small = MainWindowWith(MakeNote(Small, 1), MakeNote(Small, 2));
    const auto large = MainWindowWith(MakeNote(Large, 1), MakeNote(Large, 2));
    Pair pair;
    bool forward = true;
    for (auto _ : state) {
        const double a = Timed([&] { small->turnPage(forward); });
        const double b = Timed([&] { large->turnPage(forward); });
        pair.first.push_back(a);
        pair.second.push_back(b);
        state.SetIterationTime(a + b);
        forward = !forward;
    }
    if (!forward) {
        small->turnPage(false);
        large->turnPage(false);
        Settle();
    }
    if (small->capturedLength() != Small || large->capturedLength() != Large)
        state.SkipWithError("paging lost a note");
    pair.report(state);
}

void KeyRatioBench(benchmark::State &state)
{
    constexpr qsizetype Length = 1000 * 1000;
    const auto empty = MainWindowWith(QString(), QString());
    const auto paragraph = MainWindowWith(MakeParagraph(Length, 7), QString());
    paragraph->placeCaret(Length / 2);
    Settle();
    // The keys go to the active window: each side takes its turn in blocks.
    constexpr int Block = 40;
    Pair pair;
    for (auto _ : state) {
        double seconds = 0;
        for (MainWindowUnderTest *box : {empty.get(), paragraph.get()}) {
            box->activate();
            QWindow *const window = box->window().windowHandle();
            for (int key = 0; key < Block; ++key) {
                const double time = Timed([&] { Keystroke(window, key % 2 == 0); });
                (box == empty.get() ? pair.first : pair.second).push_back(time);
                seconds += time;
            }
        }
        state.SetIterationTime(seconds);
    }
    if (empty->length() != 0 || paragraph->length() != Length
        || paragraph->capturedLength() != Length)
        state.SkipWithError("the keys did not reach the notes");
    pair.report(state);
}

enum class Measure { Paste, SelectAll };

void LongLineRatioBench(benchmark::State &state, Measure measure)
{
    constexpr qsizetype Length = 64 * 1024 * 1024;
    const QString lines = MakeNote(Length, 5);
    const QString oneLine = QString(lines).replace(u'\n', u' ');
    const auto box = MainWindowWith(QString(), QString());
    QWindow *const window = box->window().windowHandle();
    Pair pair;
    for (auto _ : state) {
        double seconds = 0;
        for (const QString *text : {&lines, &oneLine}) {
            box->setText(QString());
            QGuiApplication::clipboard()->setText(*text);
            Settle();
            const double paste
                = Timed([&] { QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier); });
            const double selectAll
                = Timed([&] { QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier); });
            if (box->length() != Length || box->capturedLength() != Length) {
                state.SkipWithError("the paste did not arrive whole");
                return;
            }
            const double time = measure == Measure::Paste ? paste : selectAll;
            (text == &lines ? pair.first : pair.second).push_back(time);
            seconds += time;
        }
        state.SetIterationTime(seconds);
    }
    box->setText(QString());
    QGuiApplication::clipboard()->clear();
    pair.report(state);
}

} // namespace

int main(int argc, char **argv)
{
    // As typing_bench: fixed heap thresholds, so that whether a large block
    // gets fresh pages does not depend on what happened to be freed before.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CountingApplication app(argc, argv);
    QApplication::setCursorFlashTime(0); // no blink inside some measurements and not others
    benchmark::RegisterBenchmark("turn/onto_10MiB_over_onto_1KiB", TurnRatioBench)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("key/middle_of_1MB_paragraph_over_empty_note", KeyRatioBench)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(12);
    benchmark::RegisterBenchmark("paste/64MiB_one_line_over_lines", LongLineRatioBench,
                                 Measure::Paste)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("select_all/64MiB_one_line_over_lines", LongLineRatioBench,
                                 Measure::SelectAll)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
