#include "submission.h"

#include "ippservice.h"
#include "ourjobs.h"
#include "pagewriter.h"
#include "printwords.h"

#include <QIODevice>
#include <memory>
#include <new>

namespace printing {

std::atomic<bool> StopRequested {false};
std::atomic<int> JobOnItsWay {0};

namespace {

// Why a question about the job went unanswered: the service kept us waiting,
// said no, asked for a password it did not get, or the connection broke.
PrintResult Failed(const Service &service, const Target &target, const PrinterLogin &login)
{
    const ipp_status_t status = cupsLastError();
    if (service.timedOut())
        return Refused(NoAnswer);
    if (login.declined())
        return Refused(LoginDeclined(target.printer));
    if (status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED
        || status == IPP_STATUS_ERROR_NOT_AUTHENTICATED
        || httpGetStatus(service.http()) == HTTP_STATUS_UNAUTHORIZED
        || httpGetStatus(service.http()) == HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED)
        return Refused(login.asked() ? LoginRefused(target.printer) : LoginUnknown(target.printer));
    if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
        return Refused(Rejecting(target.printer));
    if (status >= IPP_STATUS_ERROR_BAD_REQUEST && status < IPP_STATUS_ERROR_INTERNAL)
        return Refused(NotTaken);
    return Refused(LostOnTheWay);
}

// Cancels a job whose document was cut short, over a connection of its own:
// the job's own is in the middle of the document.
PrintResult CancelHalfSent(const Target &target, int job)
{
    Service service;
    if (service.http() && service.question([&](http_t *http) {
            return cupsCancelJob2(http, target.name.constData(), job, 0);
        }) <= IPP_STATUS_OK_CONFLICTING)
        return Refused(QStringLiteral("Kesken ollut tulostustyö %1 peruttiin.").arg(job));
    return {false,
            QStringLiteral("Tulostuspalvelu ei vahvistanut kesken olleen tulostustyön %1 "
                           "perumista; työ voi jäädä jonoon keskeneräisenä.")
                .arg(job),
            true};
}

// The body of a job's document request: what is written goes to the print
// service, a buffer at a time, as the PDF is made.
class RequestBody final : public QIODevice
{
public:
    explicit RequestBody(http_t *http)
        : m_http(http)
    {
        m_buffer.reserve(BufferSize);
        open(QIODevice::WriteOnly);
    }

    bool isSequential() const override { return true; }
    // The document goes no further: the service stopped taking it, or the
    // program is ending.
    bool failed() const { return m_failed || StopRequested; }
    // Sends what is still buffered; false when the service did not take it all.
    bool finish()
    {
        send();
        return !failed();
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (failed())
            return -1;
        m_buffer.append(data, size);
        if (m_buffer.size() >= BufferSize)
            send();
        return failed() ? -1 : size;
    }

private:
    static constexpr qsizetype BufferSize = 64 * 1024;

    void send()
    {
        if (!failed() && !m_buffer.isEmpty())
            m_failed = cupsWriteRequestData(m_http, m_buffer.constData(), size_t(m_buffer.size()))
                != HTTP_STATUS_CONTINUE;
        m_buffer.clear();
    }

    http_t *m_http;
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace

PrintResult Submit(const Target &target, const Document &lines, const PrinterLogin &login)
{
    auto service = std::make_unique<Service>();
    if (!service->http())
        return Refused(NoConnection);
    JobOnItsWay = -1; // before the look at the stop: the end then waits for this job
    if (StopRequested) {
        JobOnItsWay = 0;
        return Refused(QStringLiteral("Tulostus jäi tekemättä, kun ohjelma päättyi."));
    }
    const int job = service->question([&](http_t *http) {
        return cupsCreateJob(http, target.name.constData(), JobTitle, target.dest->num_options,
                             target.dest->options);
    });
    JobOnItsWay = job;
    if (job == 0) {
        RememberLeftover({target.queueUri, target.newestJobBefore, 0});
        return Failed(*service, target, login);
    }
    bool sent = service->question([&](http_t *http) {
        return cupsStartDocument(http, target.name.constData(), job, JobTitle, CUPS_FORMAT_PDF, 1);
    }) == HTTP_STATUS_CONTINUE;
    bool laidOut = true;
    if (sent) {
        try {
            RequestBody body(service->http());
            laidOut = LayOut(lines, target.paper, body, [&body] { return body.failed(); });
            sent = body.finish() && !body.failed();
        } catch (const std::bad_alloc &) {
            // Memory ran out with the document half sent: the connection goes,
            // and with it the document; the job it was for is cancelled.
            JobOnItsWay = 0;
            service.reset();
            Service canceller;
            if (!canceller.http() || !canceller.question([&](http_t *http) {
                    return cupsCancelJob2(http, nullptr, job, 0);
                }))
                RememberLeftover({target.queueUri, target.newestJobBefore, job});
            return Refused(QString::fromUtf8(OutOfMemory));
        }
    }
    if (StopRequested) {
        // The program is ending with the document half sent: its job goes.
        JobOnItsWay = 0;
        service.reset();
        return CancelHalfSent(target, job);
    }
    if (!sent) {
        JobOnItsWay = 0;
        RememberLeftover({target.queueUri, target.newestJobBefore, job});
        return Failed(*service, target, login);
    }
    const QByteArray resource = "/printers/" + target.name;
    ipp_t *answer = service->question(
        [&](http_t *http) { return cupsGetResponse(http, resource.constData()); });
    JobOnItsWay = 0; // only the service's answer tells that it has the whole document
    if (!answer) {
        RememberLeftover({target.queueUri, target.newestJobBefore, job});
        // The whole document went: the service may well have it.
        if (service->timedOut())
            return {false, MayYetPrint, true};
        return Failed(*service, target, login);
    }
    const ipp_status_t status = ippGetStatusCode(answer);
    ipp_attribute_t *state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
    const bool dropped = state
        && (ippGetInteger(state, 0) == IPP_JSTATE_CANCELED
            || ippGetInteger(state, 0) == IPP_JSTATE_ABORTED);
    ippDelete(answer);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE || dropped) {
        if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
            return Refused(Rejecting(target.printer));
        return Refused(NotTaken);
    }
    if (!laidOut) {
        // The service has a document that ends early: better none at all.
        service->question([&](http_t *http) { return cupsCancelJob2(http, nullptr, job, 0); });
        return Refused(NoLayout);
    }
    PrintResult printed {true, {}};
    printed.printer = target.printer;
    printed.queueUri = target.queueUri;
    printed.jobId = job;
    return printed;
}

} // namespace printing
