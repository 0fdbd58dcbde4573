// The print job module and its entry points. The default printer is found
// and checked (destination), the lines laid out on pages of its paper as a
// PDF (pagewriter), and the PDF handed to the print service as a job of our
// own, with the options the user's printer settings carry (submission). The
// PDF goes into the job's request as it is made: no part of it is ever kept
// whole, in memory or on disk. Every question, and every piece of the
// document, goes over a connection of our own with a time limit (ippservice):
// a print service that stops answering at any point, before the job or in the
// middle of it, holds the document up for seconds, never for good. Once the
// service has the job, it can be followed while it waits at the printer
// (followjob). Built as a module of its own that the program loads on the
// first "Tulosta": CUPS and what it brings are libraries that start-up does
// not need.

#include "printjob.h"

#include "destination.h"
#include "login.h"
#include "printwords.h"
#include "submission.h"

#include <new>
#include <variant>

namespace printing {

PrintResult PrintDocument(const Document &lines, Credentials &credentials)
{
    PrinterLogin login(credentials);
    auto found = FindDefaultPrinter();
    if (const auto *refusal = std::get_if<PrintResult>(&found))
        return *refusal;
    const Target &target = std::get<Target>(found);
    login.setPrinter(target.printer);
    return Submit(target, lines, login);
}

} // namespace printing

extern "C" Q_DECL_EXPORT void pikkumerkki_print_document(const printing::Document *lines,
                                                         printing::Credentials *credentials,
                                                         printing::PrintResult *result)
{
    try {
        *result = printing::PrintDocument(*lines, *credentials);
    } catch (const std::bad_alloc &) {
        *result = {false, QString::fromUtf8(printing::OutOfMemory)};
    }
}

extern "C" Q_DECL_EXPORT void pikkumerkki_follow_job(const QByteArray *queueUri, int jobId,
                                                     printing::JobProgress *progress)
{
    try {
        *progress = printing::FollowJob(*queueUri, jobId);
    } catch (const std::bad_alloc &) {
        *progress = {true, {}, false};
    }
}

extern "C" Q_DECL_EXPORT void pikkumerkki_log_in_for_job(const QByteArray *queueUri, int jobId,
                                                         const QString *printer, bool again,
                                                         printing::Credentials *credentials,
                                                         printing::Login *login)
{
    try {
        *login = printing::LogInForJob(*queueUri, jobId, *printer, again, *credentials);
    } catch (const std::bad_alloc &) {
        *login = printing::Login::NotTaken;
    }
}

extern "C" Q_DECL_EXPORT void pikkumerkki_cancel_job(const QByteArray *queueUri, int jobId,
                                                     bool *cancelled)
{
    try {
        *cancelled = printing::CancelJob(*queueUri, jobId);
    } catch (const std::bad_alloc &) {
        *cancelled = false;
    }
}

// Stops the document under way, for the program's end: returns the job whose
// document is on its way to the service (-1: being made), which the printing
// then cancels, or 0 when the service holds no part of it.
extern "C" Q_DECL_EXPORT int pikkumerkki_print_stop()
{
    printing::StopRequested = true;
    return printing::JobOnItsWay;
}
