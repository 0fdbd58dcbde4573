// Helpers for the window tests: the program with a recording printer, and
// what the user sees of the main window.
#pragma once

#include "form3.h"
#include "forms.h"
#include "notebox.h"
#include "program.h"
#include "recordingprinter.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

// The piece again and again, cut to that length.
inline QString Repeat(const QString &piece, qsizetype length)
{
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

// The line a printout starts with.
inline QString PrintTitle()
{
    return QStringLiteral(" Talvoro Pikkumerkki 1.0 - ") + QString::fromUtf8(MakerNotice);
}

// The calls a recording printer holds after a printout of the notebook whose
// note of each page, 1 to 10, is noteOf(page).
template<typename NoteOf> QStringList PrintoutCalls(NoteOf noteOf)
{
    QStringList calls {"line " + PrintTitle()};
    for (int page = 1; page <= 10; ++page)
        calls << "line  "
              << "line " + noteOf(page);
    calls << "line  "
          << "end";
    return calls;
}

struct TestProgram
{
    RecordingPrinter printer;
    Program program {printer};

    Form1 &main() { return program.mainWindow; }
    notebox::NoteBox *text1() { return main().control<notebox::NoteBox>("Text1"); }
    QPushButton *mainButton(const char *name) { return main().control<QPushButton>(name); }
    QLabel *label2() { return main().control<QLabel>("Label2"); }
    forms::ColourBox *picture(int page)
    {
        return main().control<forms::ColourBox>(("Picture" + std::to_string(page)).c_str());
    }
    // The page whose indicator is lit; 0 unless exactly one is.
    int litPage()
    {
        int lit = 0;
        for (int page = 1; page <= 10; ++page) {
            if (picture(page)->colour() == QColor(255, 0, 0))
                lit = lit ? -1 : page;
            else if (picture(page)->colour() != QColor(192, 0, 0))
                return 0;
        }
        return lit > 0 ? lit : 0;
    }

    Form1 &shown()
    {
        main().show();
        main().activateWindow();
        if (!QTest::qWaitForWindowActive(&main()))
            qFatal("the main window did not become active");
        return main();
    }
    void clickMain(const char *name) { QTest::mouseClick(mainButton(name), Qt::LeftButton); }
    void goTo(int page)
    {
        while (program.notebook.currentPage() < page)
            clickMain("Command2");
        while (program.notebook.currentPage() > page)
            clickMain("Command1");
    }
};
