// Helpers for the window tests: the program with a recording printer, and
// what the user sees of the main window.
#pragma once

#include "forms.h"
#include "program.h"
#include "recordingprinter.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

struct TestProgram
{
    RecordingPrinter printer;
    Program program {printer};

    Form1 &main() { return program.mainWindow; }
    QPlainTextEdit *text1() { return main().control<QPlainTextEdit>("Text1"); }
    QPushButton *mainButton(const char *name) { return main().control<QPushButton>(name); }
    QLabel *label2() { return main().control<QLabel>("Label2"); }
    platform::ColourBox *picture(int page)
    {
        return main().control<platform::ColourBox>(("Picture" + std::to_string(page)).c_str());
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

    bool showMain()
    {
        main().show();
        main().activateWindow();
        return QTest::qWaitForWindowActive(&main());
    }
    Form1 &shown()
    {
        if (!showMain())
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
