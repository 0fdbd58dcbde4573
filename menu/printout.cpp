/*
 * Prints the whole notebook as one document: a heading, then every note in page order, each after
 * a line of one space, with one more such line before the document ends.
 */
#include "printout.h"

#include "form3.h"
#include "forms.h"
#include "notebook.h"
#include "printer.h"

void PrintNotebook(const Notebook &notebook, platform::Printer &printer)
{
    const QString spacer = QStringLiteral(" ");
    printer.PrintLine(QStringLiteral(" Talvoro Pikkumerkki 1.0 - ")
                      + QString::fromUtf8(MakerNotice));
    for (int page = 1; page <= PageCount; ++page) {
        printer.PrintLine(spacer);
        printer.PrintLine(platform::ToQString(notebook.note(page)));
    }
    printer.PrintLine(spacer);
    printer.EndDocument();
}
