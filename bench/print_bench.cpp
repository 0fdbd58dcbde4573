// What a print costs: memory and time, in the real program on a private
// print service whose queue holds every job, so that no printing of earlier
// jobs runs beside the measurements (run it under
// tests/printing/run_printing_tests.py with PIKKUMERKKI_CUPS_DEVICE=file; see
// bench/README.md).
//
// For notebooks of 10 and 50 MiB (ten notes of Finnish words, the last one in
// the text box) it presses "Tulosta" 1, 5 and 20 times in a row while the
// service answers slowly, so the presses queue behind the first print, and
// reports how far resident memory rose above the filled notebook at its peak
// while the first two prints ran.
// Then it times one print of ten notes of 10 MiB from the press to the
// service's word that it has the whole job.

#include "harness.h"
#include "notes.h"
#include "printcheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <cstdio>
#include <cstdlib>

namespace {

double StatusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toDouble()
                / 1024;
    return 0;
}

// The peak resident memory from now on.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void Fill(Pad &pad, qsizetype notebookBytes)
{
    for (int page = 1; page <= PageCount; ++page) {
        pad.goTo(page);
        const QString note = MakeNote(notebookBytes / PageCount, page);
        if (page < PageCount)
            pad.notebook.CaptureNote(forms::ToNoteText(note));
        else
            forms::SetText(pad.text1(), forms::ToNoteText(note)); // the page typed on
    }
}

bool WaitAll(QSignalSpy &done, int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (done.size() < count && clock.elapsed() < timeoutMs)
        done.wait(1000);
    for (const QList<QVariant> &answer : std::as_const(done))
        if (!answer.at(0).toBool()) {
            std::fprintf(stderr, "not printed: %s\n", qPrintable(answer.at(1).toString()));
            return false;
        }
    return done.size() >= count;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!harness::Available()) {
        std::fprintf(stderr, "run it under tests/printing/run_printing_tests.py\n");
        return 2;
    }
    // --quick: a small notebook, to see that it runs; --sizes=10,50 and
    // --presses=1,5,20 choose the runs.
    bool quick = false;
    QList<int> sizes {10, 50};
    QList<int> presses {1, 5, 20};
    const auto numbers = [](QByteArrayView list) {
        QList<int> found;
        for (const QByteArray &number : list.toByteArray().split(','))
            found.append(number.toInt());
        return found;
    };
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--quick") {
            quick = true;
            sizes = {1};
            presses = {1, 3};
        } else if (argument.startsWith("--sizes=")) {
            sizes = numbers(argument.sliced(8));
        } else if (argument.startsWith("--presses=")) {
            presses = numbers(argument.sliced(10));
        }
    }
    int status = 0;
    std::printf("%-10s %-8s %14s %14s %12s\n", "notebook", "presses", "filled (MiB)", "peak (MiB)",
                "above (MiB)");
    for (int mib : sizes) {
        for (int count : presses) {
            Pad pad;
            pad.mainWindow.show();
            Fill(pad, qsizetype(mib) * 1024 * 1024);
            QApplication::processEvents();
            harness::Fault(QStringLiteral("slow"), 0.2);
            const double filled = StatusMiB("VmRSS:");
            ResetPeak();
            QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
            for (int press = 0; press < count; ++press)
                pad.pressPrint();
            // The peak comes while the first print runs with the others
            // queued behind it; the prints after the second add nothing new.
            const bool printed = WaitAll(done, std::min(count, 2), 600000);
            const double peak = StatusMiB("VmHWM:");
            harness::Mend();
            // The presses not waited for go, and the print under way ends
            // before the next run: nothing of this one runs beside it.
            pad.printer.dropWaiting();
            while (pad.printer.busy())
                done.wait(100);
            std::printf("%-10s %-8d %14.1f %14.1f %12.1f%s\n",
                        qPrintable(QStringLiteral("%1 MiB").arg(mib)), count, filled, peak,
                        peak - filled, printed ? "" : "  (not all printed)");
            std::fflush(stdout);
            if (!printed)
                status = 1;
        }
    }

    // One print's time, press to the service's word.
    const int mib = quick ? 1 : 100;
    Pad pad;
    pad.mainWindow.show();
    Fill(pad, qsizetype(mib) * 1024 * 1024);
    QSignalSpy done(&pad.printer, &printing::SystemPrinter::documentDone);
    QElapsedTimer clock;
    clock.start();
    pad.pressPrint();
    const bool printed = WaitAll(done, 1, 600000);
    std::printf("print of %d MiB: %.2f s%s\n", mib, clock.elapsed() / 1000.0,
                printed ? "" : " (not printed)");
    // As the program ends: the printer's thread may still be looking at the
    // jobs the service holds, and must not meet Qt's globals destroyed.
    std::fflush(nullptr);
    std::quick_exit(printed ? status : 1);
}
