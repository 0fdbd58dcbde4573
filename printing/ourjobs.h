// Our jobs on a queue, and the leftover a lost document may leave there: a
// job of ours, held, with no document, which the next document clears away.
#pragma once

#include "ippservice.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace printing {

struct Job
{
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    int documents = 0;
    bool incoming = false; // its documents are still on their way
    QByteArray name;
};

// Our jobs on the queue, finished ones too; nothing when the service did not answer.
std::optional<QList<Job>> OurJobs(Service &service, const QByteArray &queueUri);

int NewestId(const QList<Job> &jobs);

// A document that went missing with the print service, which may keep it as
// an empty job, held, once it is back: our newest job on that queue before
// the document, and the job's number when the service told it. The next
// document clears the leftover away.
struct Leftover
{
    QByteArray queueUri;
    int newestJobBefore = 0;
    int jobId = 0; // 0: the service never told
};

void RememberLeftover(const Leftover &leftover);

// Cancels the job the lost document left, if the queue has it held without a
// document: the one the service named, or else the first of ours after it.
// Later ones may be another copy of the program's, still on their way. (Where
// the scheduler kept no leftover, on a queue that holds every job, such a job
// of another copy looks the same.)
void ClearLeftover(Service &service, const QByteArray &queueUri, const QList<Job> &jobs);

} // namespace printing
