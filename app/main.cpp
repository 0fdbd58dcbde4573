// Talvoro Pikkumerkki: a note pad of ten pages, kept in memory only.

#include "program.h"
#include "systemprinter.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pikkumerkki"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Launchers and docks match the windows to the desktop entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("fi.talvoro.Pikkumerkki"));
    QApplication::setWindowIcon(ApplicationIcon());
    // The program ends through EndProgram only, never by a window closing behind its back.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::InstallFinnishQtTranslations();

    platform::SystemPrinter printer(QStringLiteral(PIKKUMERKKI_PRINT_MODULE));
    Program program(printer);
    program.mainWindow.show();
    const int status = QApplication::exec();
    // A document still with a print service that does not answer must not hold
    // up the end: the service finishes what it already has.
    if (printer.busy())
        std::quick_exit(status);
    return status;
}
