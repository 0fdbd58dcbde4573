// The print job itself: the default printer found and checked over a
// connection of our own with a time limit, the lines laid out on the pages,
// and the job confirmed with the print service. Built as a module of its own
// that the program loads on the first "Tulosta": Qt's print support and CUPS
// bring some twenty libraries that start-up does not need.

#include "printjob.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>
#include <cups/cups.h>
#include <optional>
#include <variant>

namespace platform {

namespace {

// How long the print service may keep a question unanswered before the
// document is given up.
constexpr int ServiceTimeoutMs = 5000;

// The job's name in the print queue; also how the job is found again there.
const char *const JobTitle = "Pikkumerkki";

const QString NoConnection = QStringLiteral("Tulostuspalveluun ei saada yhteyttä.");
const QString NoAnswer = QStringLiteral("Tulostuspalvelu ei vastaa.");
const QString NoDefault = QStringLiteral("Oletustulostinta ei ole valittu.");
const QString LostOnTheWay = QStringLiteral("Yhteys tulostuspalveluun katkesi kesken työn.");
const QString NotTaken = QStringLiteral("Tulostuspalvelu ei ottanut työtä vastaan.");

QString Rejecting(const QString &printer)
{
    return QStringLiteral("Tulostin %1 ei ota vastaan töitä.").arg(printer);
}

PrintResult Refused(const QString &why)
{
    return {false, why};
}

// A connection of our own to the print service, on which no question waits
// longer than the time limit. (Qt's calls use CUPS's shared connection,
// which waits minutes.)
class Service
{
public:
    Service()
        : m_http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              ServiceTimeoutMs, nullptr))
    {
        if (m_http)
            httpSetTimeout(m_http, ServiceTimeoutMs / 1000.0, GiveUp, this);
    }
    ~Service()
    {
        if (m_http)
            httpClose(m_http);
    }
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    http_t *http() const { return m_http; }
    // A question went unanswered for the whole time limit.
    bool timedOut() const { return m_timedOut; }

    // Sends the request and returns the answer, or nothing when none came.
    ipp_t *ask(ipp_t *request, const char *resource = "/")
    {
        return cupsDoRequest(m_http, request, resource);
    }

private:
    static int GiveUp(http_t *, void *self)
    {
        static_cast<Service *>(self)->m_timedOut = true;
        return 0; // stop waiting
    }

    http_t *m_http;
    bool m_timedOut = false;
};

struct Job
{
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    int documents = 0;
    bool incoming = false; // its documents are still on their way
    QByteArray name;
};

// Our jobs on the queue, finished ones too; nothing when the service did not answer.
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
    const bool answered = ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE
        || ippGetStatusCode(answer) == IPP_STATUS_ERROR_NOT_FOUND;
    QList<Job> jobs;
    Job job;
    for (ipp_attribute_t *attribute = ippFirstAttribute(answer);;
         attribute = ippNextAttribute(answer)) {
        // A job's attributes run from one group separator to the next.
        if (!attribute || !ippGetName(attribute)) {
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
    int newest = 0;
    for (const Job &job : jobs)
        newest = std::max(newest, job.id);
    return newest;
}

// A document that went missing with the print service, which may keep it as
// an empty job, held, once it is back: our newest job on that queue before
// the document. The next document clears the leftover away.
struct Leftover
{
    QByteArray queueUri;
    int newestJobBefore = 0;
};
std::mutex LeftoverMutex;
std::optional<Leftover> LastLeftover;

// Cancels the job the lost document left, if the queue has it: the first of
// ours after it, held without a document. Later ones may be another copy of
// the program's, still on their way. (Where the scheduler kept no leftover, on
// a queue that holds every job, such a job of another copy looks the same.)
void ClearLeftover(Service &service, const QByteArray &queueUri, const QList<Job> &jobs)
{
    std::lock_guard lock(LeftoverMutex);
    if (!LastLeftover || LastLeftover->queueUri != queueUri)
        return;
    const Job *first = nullptr;
    for (const Job &job : jobs)
        if (job.id > LastLeftover->newestJobBefore && job.name == JobTitle
            && (!first || job.id < first->id))
            first = &job;
    if (first && first->documents == 0 && !first->incoming && first->state == IPP_JSTATE_HELD)
        cupsCancelJob2(service.http(), nullptr, first->id, 0);
    LastLeftover.reset();
}

// The printer a document goes to, as the print service names it.
struct Target
{
    QString printer; // Qt's name for it
    QByteArray queueUri;
    int newestJobBefore = 0; // our newest job on it before this document
};

// Asks the print service, with a time limit, for the default printer and
// whether it takes jobs now. Qt would otherwise fall back to a file or another
// queue without a word, or wait minutes on a service that does not answer.
std::variant<Target, PrintResult> FindDefaultPrinter()
{
    Service service;
    if (!service.http())
        return Refused(NoConnection);
    // One plain question first. The destination look-up below answers "no
    // default printer" for a service that does not answer at all.
    ipp_t *answer = service.ask(ippNewRequest(IPP_OP_CUPS_GET_DEFAULT));
    if (!answer)
        return Refused(NoAnswer);
    ippDelete(answer);

    cups_dest_t *dest = cupsGetNamedDest(service.http(), nullptr, nullptr);
    if (!dest) {
        const ipp_status_t status = cupsLastError();
        if (service.timedOut()
            || (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND))
            return Refused(NoAnswer);
        return Refused(NoDefault);
    }
    Target target;
    target.printer = QString::fromUtf8(dest->name);
    if (dest->instance)
        target.printer += u'/' + QString::fromUtf8(dest->instance);
    const auto option = [dest](const char *name) {
        return QByteArray(cupsGetOption(name, dest->num_options, dest->options));
    };
    target.queueUri = option("printer-uri-supported");
    if (target.queueUri.isEmpty()) {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", dest->name);
        target.queueUri = uri;
    }
    const bool stopped = option("printer-state") == "5";
    const bool rejecting = option("printer-is-accepting-jobs") == "false";
    cupsFreeDests(1, dest);
    if (rejecting)
        return Refused(Rejecting(target.printer));
    if (stopped)
        return Refused(QStringLiteral("Tulostin %1 on pysäytetty.").arg(target.printer));

    const auto jobs = OurJobs(service, target.queueUri);
    if (!jobs)
        return Refused(NoAnswer);
    target.newestJobBefore = NewestId(*jobs);
    ClearLeftover(service, target.queueUri, *jobs);
    return target;
}

// Qt's QPainter::end() returns true whatever became of the job, and
// cupsLastError() stays "successful" when the scheduler dies with the
// document on its way. The print service itself tells: a new job of ours is
// in the queue, holding its document.
PrintResult ConfirmJob(const Target &target, ipp_status_t printStatus)
{
    Service service;
    const auto jobs = service.http() ? OurJobs(service, target.queueUri) : std::nullopt;
    if (!jobs) {
        std::lock_guard lock(LeftoverMutex);
        LastLeftover = Leftover {target.queueUri, target.newestJobBefore};
        return Refused(service.timedOut() ? NoAnswer : LostOnTheWay);
    }
    for (const Job &job : *jobs) {
        if (job.id <= target.newestJobBefore || job.name != JobTitle)
            continue;
        if (job.documents > 0 && job.state != IPP_JSTATE_CANCELED
            && job.state != IPP_JSTATE_ABORTED)
            return {true, {}};
    }
    if (printStatus == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
        return Refused(Rejecting(target.printer));
    return Refused(NotTaken);
}

bool IsLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Lays the lines out one below the other in the printer's default font. A line
// break inside a text starts a new printed line, a line wider than the page
// wraps, and a line that does not fit on the page goes to the next one.
class PageWriter
{
public:
    PageWriter(QPrinter &printer, QPainter &painter)
        : m_printer(printer)
        , m_painter(painter)
        , m_width(printer.width())
        , m_height(printer.height())
        , m_lineHeight(QFontMetricsF(painter.font(), &printer).lineSpacing())
    { }

    void write(const QString &text)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !IsLineBreak(text[i]))
                continue;
            writeLine(text.mid(start, i - start));
            if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }

private:
    void writeLine(const QString &line)
    {
        if (line.isEmpty()) {
            advance(m_lineHeight);
            return;
        }
        QTextLayout layout(line, m_painter.font(), &m_printer);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(m_width);
            row.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            row.draw(&m_painter, QPointF(0, advance(std::max(m_lineHeight, row.height()))));
        }
    }

    // Makes room for one more line and returns its top.
    qreal advance(qreal height)
    {
        if (m_y > 0 && m_y + height > m_height) {
            m_printer.newPage();
            m_y = 0;
        }
        const qreal top = m_y;
        m_y += height;
        return top;
    }

    QPrinter &m_printer;
    QPainter &m_painter;
    qreal m_width;
    qreal m_height;
    qreal m_lineHeight;
    qreal m_y = 0;
};

} // namespace

PrintResult PrintDocument(const QStringList &lines)
{
    const auto found = FindDefaultPrinter();
    if (const auto *refusal = std::get_if<PrintResult>(&found))
        return *refusal;
    const Target &target = std::get<Target>(found);
    const QPrinterInfo info = QPrinterInfo::printerInfo(target.printer);
    if (info.isNull())
        return Refused(QStringLiteral("Tulostinta %1 ei löydy.").arg(target.printer));

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(QString::fromLatin1(JobTitle));
    QPainter painter;
    if (!painter.begin(&printer))
        return Refused(QStringLiteral("Tulostinta %1 ei voi käyttää.").arg(target.printer));
    PageWriter writer(printer, painter);
    for (const QString &line : lines)
        writer.write(line);
    painter.end();
    return ConfirmJob(target, cupsLastError());
}

} // namespace platform

extern "C" Q_DECL_EXPORT void pikkumerkki_print_document(const QStringList *lines,
                                                         platform::PrintResult *result)
{
    *result = platform::PrintDocument(*lines);
}
