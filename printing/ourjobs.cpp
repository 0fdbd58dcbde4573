/*
 * Asks the print service over IPP for the user's jobs on one queue and turns the flat answer into
 * a list of Job values. One lost document at a time is kept in a variable shared under a mutex.
 * RememberLeftover sets it, and ClearLeftover matches it against a job list its caller passes in,
 * cancels at most one job and forgets it.
 */
#include "ourjobs.h"

#include "printwords.h"

#include <algorithm>
#include <mutex>

namespace printing {

std::optional<QList<Job>> OurJobs(Service &service, const QByteArray &queueUri)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char *const wanted[]
        = {"job-id", "job-state", "job-state-reasons", "job-name", "number-of-documents"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(wanted)), nullptr, wanted);
    ipp_t *answer = service.ask(request);
    if (!answer)
        return std::nullopt;
    // Not-found counts as an answer: with no jobs in it the caller gets an empty list, not
    // nullopt.
    const bool answered = ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE
        || ippGetStatusCode(answer) == IPP_STATUS_ERROR_NOT_FOUND;
    QList<Job> jobs;
    Job job;
    // The loop has no end condition because the null after the last attribute must still enter the
    // body, to store the last job.
    for (ipp_attribute_t *attribute = ippFirstAttribute(answer);;
         attribute = ippNextAttribute(answer)) {
        // A job's attributes run from one group separator to the next.
        if (!attribute || !ippGetName(attribute)) {
            // An id of 0 means the group held no job, as with the operation attributes that open
            // the answer.
            if (job.id)
                jobs.append(job);
            job = {};
            if (!attribute)
                break;
            continue;
        }
        const QByteArrayView name(ippGetName(attribute));
        if (name == "job-id")
            job.id = ippGetInteger(attribute, 0);
        else if (name == "job-state")
            job.state = ipp_jstate_t(ippGetInteger(attribute, 0));
        else if (name == "number-of-documents")
            job.documents = ippGetInteger(attribute, 0);
        else if (name == "job-name")
            job.name = ippGetString(attribute, 0, nullptr);
        else if (name == "job-state-reasons")
            job.incoming = ippContainsString(attribute, "job-incoming");
    }
    ippDelete(answer);
    if (!answered)
        return std::nullopt;
    return jobs;
}

int NewestId(const QList<Job> &jobs)
{
    // Stays 0 for an empty list, so any real job id counts as newer.
    int newest = 0;
    for (const Job &job : jobs)
        newest = std::max(newest, job.id);
    return newest;
}

namespace {

std::mutex LeftoverMutex;
std::optional<Leftover> LastLeftover;

} // namespace

void ClearLeftover(Service &service, const QByteArray &queueUri, const QList<Job> &jobs)
{
    std::lock_guard lock(LeftoverMutex);
    if (!LastLeftover || LastLeftover->queueUri != queueUri)
        return;
    const Job *first = nullptr;
    for (const Job &job : jobs) {
        // With no id told and newestJobBefore 41, jobs 45 and 43 titled JobTitle both qualify, and
        // 43 is taken whatever the list's order.
        const bool candidate = LastLeftover->jobId
            ? job.id == LastLeftover->jobId
            : job.id > LastLeftover->newestJobBefore && job.name == JobTitle;
        if (candidate && (!first || job.id < first->id))
            first = &job;
    }
    // Only the job picked above is tested: if it has a document, later empty ones stay untouched.
    if (first && first->documents == 0 && !first->incoming && first->state == IPP_JSTATE_HELD)
        service.question([&](http_t *http) { return cupsCancelJob2(http, nullptr, first->id, 0); });
    // Forgotten whether or not a job was cancelled, so a later call cannot hit another job.
    LastLeftover.reset();
}

void RememberLeftover(const Leftover &leftover)
{
    std::lock_guard lock(LeftoverMutex);
    LastLeftover = leftover;
}

} // namespace printing
