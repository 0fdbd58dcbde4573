// The print job itself: the default printer found and checked, the lines laid
// out on pages of its paper as a PDF, and the PDF handed to the print service
// as a job of our own. Every question, and every piece of the document, goes
// over a connection of our own with a time limit: a print service that stops
// answering at any point, before the job or in the middle of it, holds the
// document up for seconds, never for good. Built as a module of its own that
// the program loads on the first "Tulosta": CUPS and what it brings are
// libraries that start-up does not need.

#include "printjob.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextLayout>
#include <atomic>
#include <cups/cups.h>
#include <cups/pwg.h>
#include <mutex>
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
const QString MayYetPrint
    = QStringLiteral("Tulostuspalvelu sai työn mutta lakkasi vastaamasta. Työ voi silti tulostua.");
const QString NoRoom = QStringLiteral("Tulostettavaa ei voitu koota: väliaikaistiedostoa ei voi "
                                      "kirjoittaa.");

QString Rejecting(const QString &printer)
{
    return QStringLiteral("Tulostin %1 ei ota vastaan töitä.").arg(printer);
}

PrintResult Refused(const QString &why)
{
    return {false, why};
}

// The program's end stops the document under way (pikkumerkki_print_stop):
// the job whose document is on its way to the service is cancelled.
std::atomic<bool> StopRequested {false};
// That job: its number, -1 while it is being made, 0 when there is none.
std::atomic<int> JobOnItsWay {0};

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
// the document, and the job's number when the service told it. The next
// document clears the leftover away.
struct Leftover
{
    QByteArray queueUri;
    int newestJobBefore = 0;
    int jobId = 0; // 0: the service never told
};
std::mutex LeftoverMutex;
std::optional<Leftover> LastLeftover;

// Cancels the job the lost document left, if the queue has it held without a
// document: the one the service named, or else the first of ours after it.
// Later ones may be another copy of the program's, still on their way. (Where
// the scheduler kept no leftover, on a queue that holds every job, such a job
// of another copy looks the same.)
void ClearLeftover(Service &service, const QByteArray &queueUri, const QList<Job> &jobs)
{
    std::lock_guard lock(LeftoverMutex);
    if (!LastLeftover || LastLeftover->queueUri != queueUri)
        return;
    const Job *first = nullptr;
    for (const Job &job : jobs) {
        const bool candidate = LastLeftover->jobId
            ? job.id == LastLeftover->jobId
            : job.id > LastLeftover->newestJobBefore && job.name == JobTitle;
        if (candidate && (!first || job.id < first->id))
            first = &job;
    }
    if (first && first->documents == 0 && !first->incoming && first->state == IPP_JSTATE_HELD)
        cupsCancelJob2(service.http(), nullptr, first->id, 0);
    LastLeftover.reset();
}

// The printer a document goes to, as the print service names it.
struct Target
{
    QString printer; // for the user: the name, and the instance if any
    QByteArray name; // the queue's name
    QByteArray queueUri;
    QPageLayout paper;
    int newestJobBefore = 0; // our newest job on it before this document
};

// Margins on every side, where the printer itself needs none wider: those of
// Qt's PDF writer, which Qt's print support gives a printer without margins.
const QMarginsF UsualMargins(10, 10, 10, 10); // points

// Hundredths of millimetres, as IPP gives lengths.
qreal Points(int hundredthsOfMm)
{
    return hundredthsOfMm * 72.0 / 2540.0;
}

int Integer(ipp_t *collection, const char *name)
{
    ipp_attribute_t *attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

// The printer's default paper, and the margins it needs; nothing when the
// service did not answer. Paper the printer does not name is A4.
std::optional<QPageLayout> DefaultPaper(Service &service, const QByteArray &queueUri)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queueUri.constData());
    static const char *const wanted[] = {"media-col-default", "media-default"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(wanted)), nullptr, wanted);
    ipp_t *answer = service.ask(request);
    if (!answer)
        return std::nullopt;
    int width = 0, length = 0;
    QMarginsF margins = UsualMargins;
    if (ipp_attribute_t *col
        = ippFindAttribute(answer, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t *media = ippGetCollection(col, 0);
        if (ipp_attribute_t *size
            = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            width = Integer(ippGetCollection(size, 0), "x-dimension");
            length = Integer(ippGetCollection(size, 0), "y-dimension");
        }
        margins
            = QMarginsF(std::max(margins.left(), Points(Integer(media, "media-left-margin"))),
                        std::max(margins.top(), Points(Integer(media, "media-top-margin"))),
                        std::max(margins.right(), Points(Integer(media, "media-right-margin"))),
                        std::max(margins.bottom(), Points(Integer(media, "media-bottom-margin"))));
    }
    if (width <= 0 || length <= 0) {
        ipp_attribute_t *name = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO);
        if (const pwg_media_t *media
            = name ? pwgMediaForPWG(ippGetString(name, 0, nullptr)) : nullptr) {
            width = media->width;
            length = media->length;
        }
    }
    ippDelete(answer);
    const QPageSize paper = width > 0 && length > 0
        ? QPageSize(QSizeF(width / 100.0, length / 100.0), QPageSize::Millimeter, QString(),
                    QPageSize::FuzzyMatch)
        : QPageSize(QPageSize::A4);
    return QPageLayout(paper, QPageLayout::Portrait, margins, QPageLayout::Point);
}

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
    target.name = dest->name;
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

    const auto paper = DefaultPaper(service, target.queueUri);
    if (!paper)
        return Refused(NoAnswer);
    target.paper = *paper;
    const auto jobs = OurJobs(service, target.queueUri);
    if (!jobs)
        return Refused(NoAnswer);
    target.newestJobBefore = NewestId(*jobs);
    ClearLeftover(service, target.queueUri, *jobs);
    return target;
}

void RememberLeftover(const Target &target, int jobId)
{
    std::lock_guard lock(LeftoverMutex);
    LastLeftover = Leftover {target.queueUri, target.newestJobBefore, jobId};
}

// Why a question about the job went unanswered: the service kept us waiting,
// said no, or the connection broke.
PrintResult Failed(const Service &service, const Target &target)
{
    const ipp_status_t status = cupsLastError();
    if (service.timedOut())
        return Refused(NoAnswer);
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
    if (service.http()
        && cupsCancelJob2(service.http(), target.name.constData(), job, 0)
            <= IPP_STATUS_OK_CONFLICTING)
        return Refused(QStringLiteral("Kesken ollut tulostustyö %1 peruttiin.").arg(job));
    return {false,
            QStringLiteral("Tulostuspalvelu ei vahvistanut kesken olleen tulostustyön %1 "
                           "perumista; työ voi jäädä jonoon keskeneräisenä.")
                .arg(job),
            true};
}

// Hands the document to the print service as a job of ours: the job made,
// the PDF sent, and the service's answer to it read. The service's own word
// that it holds the document is what counts as printed.
PrintResult Submit(const Target &target, QIODevice &document)
{
    Service service;
    if (!service.http())
        return Refused(NoConnection);
    JobOnItsWay = -1; // before the look at the stop: the end then waits for this job
    if (StopRequested) {
        JobOnItsWay = 0;
        return Refused(QStringLiteral("Tulostus jäi tekemättä, kun ohjelma päättyi."));
    }
    const int job = cupsCreateJob(service.http(), target.name.constData(), JobTitle, 0, nullptr);
    JobOnItsWay = job;
    if (job == 0) {
        RememberLeftover(target, 0);
        return Failed(service, target);
    }
    bool sent = cupsStartDocument(service.http(), target.name.constData(), job, JobTitle,
                                  CUPS_FORMAT_PDF, 1)
        == HTTP_STATUS_CONTINUE;
    char chunk[65536];
    while (sent) {
        if (StopRequested) {
            JobOnItsWay = 0;
            return CancelHalfSent(target, job);
        }
        const qint64 read = document.read(chunk, sizeof chunk);
        if (read <= 0) {
            sent = read == 0;
            break;
        }
        sent = cupsWriteRequestData(service.http(), chunk, size_t(read)) == HTTP_STATUS_CONTINUE;
    }
    if (!sent) {
        JobOnItsWay = 0;
        RememberLeftover(target, job);
        return Failed(service, target);
    }
    const QByteArray resource = "/printers/" + target.name;
    ipp_t *answer = cupsGetResponse(service.http(), resource.constData());
    JobOnItsWay = 0; // only the service's answer tells that it has the whole document
    if (!answer) {
        RememberLeftover(target, job);
        // The whole document went: the service may well have it.
        if (service.timedOut())
            return {false, MayYetPrint, true};
        return Failed(service, target);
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
    return {true, {}};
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
    PageWriter(QPagedPaintDevice &pages, QPainter &painter)
        : m_pages(pages)
        , m_painter(painter)
        , m_width(pages.width())
        , m_height(pages.height())
        , m_lineHeight(QFontMetricsF(painter.font(), &pages).lineSpacing())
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
        QTextLayout layout(line, m_painter.font(), &m_pages);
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
            m_pages.newPage();
            m_y = 0;
        }
        const qreal top = m_y;
        m_y += height;
        return top;
    }

    QPagedPaintDevice &m_pages;
    QPainter &m_painter;
    qreal m_width;
    qreal m_height;
    qreal m_lineHeight;
    qreal m_y = 0;
};

// Lays the lines out as a PDF on the paper, into the file.
bool LayOut(const QStringList &lines, const QPageLayout &paper, QIODevice &file)
{
    QPdfWriter pdf(&file);
    pdf.setTitle(QString::fromLatin1(JobTitle));
    pdf.setCreator(QStringLiteral("Talvoro Pikkumerkki 1.0"));
    pdf.setResolution(1200);
    pdf.setPageLayout(paper);
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    PageWriter writer(pdf, painter);
    for (const QString &line : lines)
        writer.write(line);
    return painter.end();
}

} // namespace

PrintResult PrintDocument(const QStringList &lines)
{
    const auto found = FindDefaultPrinter();
    if (const auto *refusal = std::get_if<PrintResult>(&found))
        return *refusal;
    const Target &target = std::get<Target>(found);
    QTemporaryFile document;
    if (!document.open() || !LayOut(lines, target.paper, document) || !document.flush()
        || !document.seek(0))
        return Refused(NoRoom);
    return Submit(target, document);
}

} // namespace platform

extern "C" Q_DECL_EXPORT void pikkumerkki_print_document(const QStringList *lines,
                                                         platform::PrintResult *result)
{
    *result = platform::PrintDocument(*lines);
}

// Stops the document under way, for the program's end: returns the job whose
// document is on its way to the service (-1: being made), which the printing
// then cancels, or 0 when the service holds no part of it.
extern "C" Q_DECL_EXPORT int pikkumerkki_print_stop()
{
    platform::StopRequested = true;
    return platform::JobOnItsWay;
}
