// Talvoro Pikkumerkki: a note pad of ten pages, kept in memory only.

#include "ending.h"
#include "program.h"
#include "systemprinter.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char *argv[])
{
    // The notes are private: no core file of this process, and no crash when the display goes.
    platform::NoCoreFiles();
    platform::EndAtOnceWithoutDisplay();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pikkumerkki"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Launchers and docks match the windows to the desktop entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("fi.talvoro.Pikkumerkki"));
    QApplication::setWindowIcon(ApplicationIcon());
    // The program ends through EndProgram only, never by a window closing behind its back.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::InstallFinnishQtTranslations();

    platform::SystemPrinter printer;
    Program program(printer);
    int status = 0;
    {
        const platform::LastWords lastWords([&printer] { printer.abandon(); });
        program.mainWindow.show();
        status = QApplication::exec();
    }
    // A document still with a print service that does not answer must not hold
    // up the end: the service finishes what it already has, and a job it holds
    // only part of is cancelled.
    if (printer.busy()) {
        printer.abandon();
        std::quick_exit(status);
    }
    return status;
}
