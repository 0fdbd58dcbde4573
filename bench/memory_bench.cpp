// Resident memory of the real program with ten full notes.
//
// Pastes a note of 10 MiB (its UTF-8 size) on every page, types on it, and
// pages over the whole notebook back and forth, then reports how far resident
// memory rose above the idle program, at its peak and at the end, against the
// 100 MiB of notes. Runs on Qt's offscreen platform.

#include "notebox.h"
#include "notes.h"
#include "printer.h"
#include "program.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <cstdio>

namespace {

class NoPrinter final : public printing::Printer
{
public:
    void PrintLine(const NoteText &) override { }
    void EndDocument() override { }
    void AbandonDocument() override { }
};

// Resident and peak resident memory in MiB, from the kernel.
std::pair<double, double> ResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {0, 0};
    double rss = 0, peak = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields[0] == "VmRSS:")
            rss = fields[1].toDouble() / 1024;
        else if (fields[0] == "VmHWM:")
            peak = fields[1].toDouble() / 1024;
    }
    return {rss, peak};
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NoPrinter printer;
    Program program(printer);
    Form1 &window = program.mainWindow;
    window.show();
    QApplication::processEvents();
    auto *text1 = window.findChild<notebox::NoteBox *>(QStringLiteral("Text1"));
    auto *forward = window.findChild<QPushButton *>(QStringLiteral("Command2"));
    auto *back = window.findChild<QPushButton *>(QStringLiteral("Command1"));
    text1->setFocus();
    const double idle = ResidentMiB().first;

    constexpr qsizetype NoteBytes = 10 * 1024 * 1024;
    for (int page = 1; page <= 10; ++page) {
        text1->insertPlainText(MakeNote(NoteBytes, page)); // as a paste does
        QTest::keyClicks(text1, QStringLiteral("abc"));
        QApplication::processEvents();
        if (page < 10)
            QTest::mouseClick(forward, Qt::LeftButton);
    }
    for (int round = 0; round < 2; ++round) {
        while (program.notebook.currentPage() > 1) {
            QTest::mouseClick(back, Qt::LeftButton);
            QTest::keyClick(text1, Qt::Key_Backspace);
        }
        while (program.notebook.currentPage() < 10)
            QTest::mouseClick(forward, Qt::LeftButton);
    }
    QApplication::processEvents();
    const auto [rss, peak] = ResidentMiB();
    std::printf("idle resident memory     %8.1f MiB\n", idle);
    std::printf("with ten notes, at end   %8.1f MiB  (+%.1f MiB, %.2f x the notes)\n", rss,
                rss - idle, (rss - idle) / 100);
    std::printf("with ten notes, at peak  %8.1f MiB  (+%.1f MiB, %.2f x the notes)\n", peak,
                peak - idle, (peak - idle) / 100);
    return (peak - idle) < 300 ? 0 : 1;
}
