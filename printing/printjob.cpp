// The print job itself: the default printer found and checked, the lines laid
// out on pages of its paper as a PDF, and the PDF handed to the print service
// as a job of our own, with the options the user's printer settings carry.
// The PDF goes into the job's request as it is made: no part of it is ever
// kept whole, in memory or on disk. Every question, and every piece of the
// document, goes over a connection of our own with a time limit: a print
// service that stops answering at any point, before the job or in the middle
// of it, holds the document up for seconds, never for good. Once the service
// has the job, it can be followed while it waits at the printer. Built as a
// module of its own that the program loads on the first "Tulosta": CUPS and
// what it brings are libraries that start-up does not need.

#include "printjob.h"

#include "destination.h"
#include "ippservice.h"
#include "ourjobs.h"
#include "pagewriter.h"
#include "papername.h"
#include "printwords.h"
#include "submission.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <atomic>
#include <cstring>
#include <cups/cups.h>
#include <cups/pwg.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <variant>

namespace printing {

namespace {

// What the print service's backends (ipp, socket, lpd) say while they cannot
// reach the printer: it is off, or gone from the network. No state reason
// says so; these texts of CUPS's own are the only word of it. (CUPS has them
// in no Finnish: a job from a Finnish desktop gets them as they stand.)
const char *const Unreachable[] = {
    "The printer may not exist or is unavailable at this time.",
    "The printer is unreachable at this time.", "The printer is not responding.",
    "Unable to locate printer", // and its name
};

// How long a job may wait for the print service to reach its printer
// ("connecting-to-device") before the user is told: a printer that is on
// takes moments.
constexpr int ConnectingTooLongS = 5;

// What the printer's state says holds a job there, in words for the user:
// its state reasons, which come with a "-error", "-warning" or "-report"
// ending, and what the service says of reaching it. processingForS: how
// long the job has been printing, -1 while it is not.
QString HeldBy(ipp_t *printer, int processingForS)
{
    struct Fault
    {
        const char *reason;
        const char *words;
    };
    static const char *const off = "tulostin ei ole päällä tai yhteydessä";
    static const char *const unreachable = "tulostimeen ei saada yhteyttä";
    static const Fault faults[] = {
        {"media-jam", "paperi on juuttunut"},
        {"media-empty", "paperi on loppunut"},
        {"media-needed", "paperi on loppunut"},
        {"input-tray-missing", "paperikasetti puuttuu"},
        {"cover-open", "kansi on auki"},
        {"door-open", "luukku on auki"},
        {"toner-empty", "väriaine on loppunut"},
        {"marker-supply-empty", "väri on loppunut"},
        {"offline", off},
        {"shutdown", off},
        {"paused", "tulostin on pysäytetty"},
    };
    QStringList found;
    const auto add = [&found](const char *words) {
        if (!found.contains(QString::fromUtf8(words)))
            found.append(QString::fromUtf8(words));
    };
    ipp_attribute_t *reasons = ippFindAttribute(printer, "printer-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; reasons && i < ippGetCount(reasons); ++i) {
        QByteArray reason = ippGetString(reasons, i, nullptr);
        for (const char *ending : {"-error", "-warning", "-report"})
            if (reason.endsWith(ending))
                reason.chop(qsizetype(strlen(ending)));
        for (const Fault &fault : faults)
            if (reason == fault.reason)
                add(fault.words);
        if (reason == "connecting-to-device" && processingForS >= ConnectingTooLongS)
            add(unreachable);
    }
    ipp_attribute_t *stateAttribute = ippFindAttribute(printer, "printer-state", IPP_TAG_ENUM);
    const int state = stateAttribute ? ippGetInteger(stateAttribute, 0) : IPP_PSTATE_IDLE;
    // The message is of the job printing now, or of the one that stopped the
    // printer: ours, or one before it that ours waits behind.
    const QByteArrayView message(
        ippGetString(ippFindAttribute(printer, "printer-state-message", IPP_TAG_TEXT), 0, nullptr));
    if (state != IPP_PSTATE_IDLE)
        for (const char *words : Unreachable)
            if (message.startsWith(words))
                add(unreachable);
    if (state == IPP_PSTATE_STOPPED)
        add(faults[std::size(faults) - 1].words);
    return found.join(QStringLiteral(", "));
}

// One attribute of the answer to a question about a job or its printer.
ipp_t *AskAbout(Service &service, ipp_op_t operation, const QByteArray &queueUri, int jobId,
                std::initializer_list<const char *> wanted)
{
    ipp_t *request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri.constData());
    if (jobId)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(wanted.size()), nullptr, wanted.begin());
    ipp_t *answer = service.ask(request);
    if (answer && ippGetStatusCode(answer) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(answer);
        return nullptr;
    }
    return answer;
}

} // namespace

PrintResult PrintDocument(const Document &lines)
{
    auto found = FindDefaultPrinter();
    if (const auto *refusal = std::get_if<PrintResult>(&found))
        return *refusal;
    return Submit(std::get<Target>(found), lines);
}

JobProgress FollowJob(const QByteArray &queueUri, int jobId)
{
    Service service;
    if (!service.http())
        return {true, {}, false};
    ipp_t *job = AskAbout(service, IPP_OP_GET_JOB_ATTRIBUTES, queueUri, jobId,
                          {"job-state", "time-at-processing", "job-printer-up-time"});
    if (!job) {
        if (!service.timedOut() && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return {false, {}, true}; // gone: cancelled, and purged
        return {true, {}, false};
    }
    ipp_attribute_t *state = ippFindAttribute(job, "job-state", IPP_TAG_ENUM);
    const int jobState = state ? ippGetInteger(state, 0) : IPP_JSTATE_PENDING;
    // Both in the service's seconds.
    ipp_attribute_t *started = ippFindAttribute(job, "time-at-processing", IPP_TAG_INTEGER);
    ipp_attribute_t *now = ippFindAttribute(job, "job-printer-up-time", IPP_TAG_INTEGER);
    const int processingForS
        = jobState == IPP_JSTATE_PROCESSING && started && now && ippGetInteger(started, 0) > 0
        ? ippGetInteger(now, 0) - ippGetInteger(started, 0)
        : -1;
    ippDelete(job);
    // A job held by its own hold-until, or ended, is no longer the printer's to hold.
    if (jobState != IPP_JSTATE_PENDING && jobState != IPP_JSTATE_PROCESSING
        && jobState != IPP_JSTATE_STOPPED)
        return {false, {}, true};
    ipp_t *printer = AskAbout(service, IPP_OP_GET_PRINTER_ATTRIBUTES, queueUri, 0,
                              {"printer-state", "printer-state-reasons", "printer-state-message"});
    if (!printer)
        return {true, {}, false};
    const QString heldBy = HeldBy(printer, processingForS);
    ippDelete(printer);
    return {true, heldBy, true};
}

} // namespace printing

extern "C" Q_DECL_EXPORT void pikkumerkki_print_document(const printing::Document *lines,
                                                         printing::PrintResult *result)
{
    try {
        *result = printing::PrintDocument(*lines);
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

// Stops the document under way, for the program's end: returns the job whose
// document is on its way to the service (-1: being made), which the printing
// then cancels, or 0 when the service holds no part of it.
extern "C" Q_DECL_EXPORT int pikkumerkki_print_stop()
{
    printing::StopRequested = true;
    return printing::JobOnItsWay;
}
