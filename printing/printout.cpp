#include "printout.h"

#include "makernotice.h"
#include "notebook.h"
#include "printer.h"

#include <QString>
#include <new>

void PrintNotebook(const Notebook &notebook, printing::Printer &printer)
{
    // The notes are shared, not copied, but the document needs a little
    // memory of its own (its title, its list of lines): should even that
    // fail, the notebook is untouched and the document is given up rather
    // than printed in part.
    try {
        const NoteText spacer(u" ");
        const QString title
            = QStringLiteral(" Talvoro Pikkumerkki 1.0 - ") + QString::fromUtf8(MakerNotice);
        printer.PrintLine(NoteText(std::u16string_view(
            reinterpret_cast<const char16_t *>(title.utf16()), std::size_t(title.size()))));
        for (int page = 1; page <= PageCount; ++page) {
            printer.PrintLine(spacer);
            printer.PrintLine(notebook.note(page));
        }
        printer.PrintLine(spacer);
    } catch (const std::bad_alloc &) {
        printer.AbandonDocument();
        return;
    }
    printer.EndDocument();
}
