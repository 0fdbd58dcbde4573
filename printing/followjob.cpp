// Following a job the service took: where it stands, and what holds it at
// the printer, in words for the user.

#include "ippservice.h"
#include "login.h"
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

// How long a job may be held by the service (its own hold, or an
// administrator's) before the user is told: a queue that holds jobs a moment
// for its own purposes should not raise a notice.
constexpr int HeldTooLongS = 5;

bool Contains(ipp_attribute_t *attribute, const char *value)
{
    return attribute && ippContainsString(attribute, value);
}

// Why the service stopped, cancelled or aborted a job, in words for the
// user, from its state reasons and what the printer said of it; CUPS's own
// texts put in ours.
QString EndedBy(ipp_t *job, int state)
{
    ipp_attribute_t *reasons = ippFindAttribute(job, "job-state-reasons", IPP_TAG_KEYWORD);
    // What the service says of the job, and what the printer (or its
    // driver) said last.
    const QByteArray message
        = QByteArray(
              ippGetString(ippFindAttribute(job, "job-state-message", IPP_TAG_TEXT), 0, nullptr))
        + '\n'
        + ippGetString(ippFindAttribute(job, "job-printer-state-message", IPP_TAG_TEXT), 0,
                       nullptr);
    const auto said
        = [&message](const char *words) { return message.contains(QByteArrayView(words)); };
    if (said("cannot print with supplied options")
        || Contains(reasons, "unsupported-attributes-or-values"))
        return QStringLiteral("tulostin ei pysty tulostamaan valituilla asetuksilla (esimerkiksi "
                              "kaksipuolisena tai valitulle paperille)");
    if (said("cannot print supplied content") || Contains(reasons, "document-format-error")
        || Contains(reasons, "document-unprintable-error"))
        return QStringLiteral("tulostin ei pysty tulostamaan tällaista asiakirjaa");
    if (Contains(reasons, "job-canceled-by-operator"))
        return QStringLiteral("ylläpitäjä perui työn");
    if (Contains(reasons, "job-canceled-at-device"))
        return QStringLiteral("työ peruttiin tulostimella");
    // A driver that fails: CUPS stops the job "completed with errors", and
    // the printer's last words are the driver's own, or "Filter failed",
    // whichever it read last.
    if (said("ilter") || Contains(reasons, "job-completed-with-errors"))
        return QStringLiteral("tulostimen ohjain ei saanut työtä tulostettavaan muotoon");
    if (state == IPP_JSTATE_STOPPED)
        return QStringLiteral("tulostuspalvelu pysäytti työn virheen vuoksi");
    if (state == IPP_JSTATE_ABORTED || Contains(reasons, "aborted-by-system")
        || Contains(reasons, "job-aborted-by-system"))
        return QStringLiteral("tulostuspalvelu keskeytti työn virheen vuoksi");
    return QStringLiteral("tulostuspalvelu perui työn");
}

// What holds a job the service itself holds, in words for the user.
QString HeldByService(ipp_t *job)
{
    ipp_attribute_t *reasons = ippFindAttribute(job, "job-state-reasons", IPP_TAG_KEYWORD);
    if (Contains(reasons, "job-hold-until-specified"))
        return QStringLiteral("työ on pidätetty tulostuspalvelussa, kunnes se vapautetaan");
    return QStringLiteral("tulostuspalvelu pitää työn pidätettynä");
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
    AskNoPasswords();
    Service service;
    if (!service.http())
        return {true, {}, false};
    ipp_t *job = AskAbout(service, IPP_OP_GET_JOB_ATTRIBUTES, queueUri, jobId,
                          {"job-state", "job-state-reasons", "job-state-message",
                           "job-printer-state-message", "time-at-creation", "time-at-processing",
                           "job-printer-up-time"});
    if (!job) {
        if (!service.timedOut() && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return {false, {}, true}; // gone: cancelled, and purged
        return {true, {}, false};
    }
    ipp_attribute_t *state = ippFindAttribute(job, "job-state", IPP_TAG_ENUM);
    const int jobState = state ? ippGetInteger(state, 0) : IPP_JSTATE_PENDING;
    // All in the service's seconds.
    const auto seconds = [job](const char *name) {
        ipp_attribute_t *time = ippFindAttribute(job, name, IPP_TAG_INTEGER);
        return time ? ippGetInteger(time, 0) : 0;
    };
    const int now = seconds("job-printer-up-time");
    const int processingForS
        = jobState == IPP_JSTATE_PROCESSING && seconds("time-at-processing") > 0
        ? now - seconds("time-at-processing")
        : -1;
    JobProgress progress;
    switch (jobState) {
    case IPP_JSTATE_COMPLETED:
        progress.waiting = false;
        break;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
        // Its own user may cancel it (cancel, a desktop's print queue): that
        // is no news to them.
        progress.waiting = false;
        if (!Contains(ippFindAttribute(job, "job-state-reasons", IPP_TAG_KEYWORD),
                      "job-canceled-by-user"))
            progress.refused = EndedBy(job, jobState);
        break;
    case IPP_JSTATE_STOPPED:
        progress.heldBy = EndedBy(job, jobState);
        break;
    case IPP_JSTATE_HELD:
        // Held for the user's name and password: asked for at once, and the
        // question is all the user needs to see.
        if (Contains(ippFindAttribute(job, "job-state-reasons", IPP_TAG_KEYWORD),
                     "cups-held-for-authentication"))
            progress.wantsPassword = true;
        else if (now - seconds("time-at-creation") >= HeldTooLongS)
            progress.heldBy = HeldByService(job);
        break;
    default:
        break;
    }
    ippDelete(job);
    if (jobState != IPP_JSTATE_PENDING && jobState != IPP_JSTATE_PROCESSING)
        return progress;
    ipp_t *printer = AskAbout(service, IPP_OP_GET_PRINTER_ATTRIBUTES, queueUri, 0,
                              {"printer-state", "printer-state-reasons", "printer-state-message"});
    if (!printer)
        return {true, {}, false};
    progress.heldBy = HeldBy(printer, processingForS);
    ippDelete(printer);
    return progress;
}

} // namespace printing
