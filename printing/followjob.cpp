// Following a job the service took: where it stands, and what holds it at
// the printer, in words for the user.

#include "ippservice.h"
#include "printjob.h"

#include <QStringList>
#include <cstring>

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
