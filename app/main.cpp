// Talvoro Pikkumerkki: a note pad of ten pages, kept in memory only.

#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "notebook.h"
#include "systemprinter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pikkumerkki"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setWindowIcon(ApplicationIcon());
    // The program ends through EndProgram only, never by a window closing behind its back.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts, such as the text box's context menu, in Finnish like the rest.
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("qtbase"),
                            QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    Notebook notebook;
    platform::SystemPrinter printer;
    Form1 *mainWindow = nullptr;
    platform::FormHandle about([] { return std::make_unique<Form3>(); });
    platform::FormHandle menu(
        [&] { return std::make_unique<Form2>(notebook, *mainWindow, about, printer); });
    Form1 form1(notebook, menu);
    mainWindow = &form1;
    form1.show();
    const int status = QApplication::exec();
    // A document still with a print service that does not answer must not hold
    // up the end: the service finishes what it already has.
    if (printer.busy())
        std::quick_exit(status);
    return status;
}
