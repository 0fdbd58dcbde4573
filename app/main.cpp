// Talvoro Pikkumerkki: a note pad of ten pages, kept in memory only.

#include "program.h"
#include "systemprinter.h"

#include <QApplication>
#include <cstdio>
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

    platform::SystemPrinter printer;
    Program program(printer);
    program.mainWindow.show();
    const int status = QApplication::exec();
    // A document still with a print service that does not answer must not hold
    // up the end: the service finishes what it already has. And Qt 6.4's
    // Wayland client can hang for ever as it takes down its connection (its
    // two event threads wait on each other); a compositor frees all that a
    // client had once it is gone, so on Wayland the program ends without it.
    if (printer.busy() || QGuiApplication::platformName() == QLatin1StringView("wayland")) {
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}
