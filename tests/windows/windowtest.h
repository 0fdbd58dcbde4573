// Helpers for the window tests: the program with a recording printer, and
// the printout it records.
#pragma once

#include "driving.h"
#include "recordingprinter.h"

#include <QTest>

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

// The program with a recording printer.
struct TestProgram : Driving<TestProgram>
{
    RecordingPrinter printer;
    Program program {printer};

    Form1 &shown()
    {
        main().show();
        main().activateWindow();
        if (!QTest::qWaitForWindowActive(&main()))
            qFatal("the main window did not become active");
        return main();
    }
};
