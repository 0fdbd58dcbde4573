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

#include "papername.h"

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
const QString NoLayout = QStringLiteral("Tulostettavaa ei voitu koota.");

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

// The destination as the print service and the user's own settings give it.
struct DestFree
{
    void operator()(cups_dest_t *dest) const { cupsFreeDests(1, dest); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;

// The printer a document goes to, as the print service names it.
struct Target
{
    QString printer; // for the user: the name, and the instance if any
    QByteArray name; // the queue's name
    QByteArray queueUri;
    Dest dest; // with the options the job is sent
    QPageLayout paper;
    int newestJobBefore = 0; // our newest job on it before this document
};

// Margins on every side, where the printer itself needs none wider: those of
// Qt's PDF writer, which Qt's print support gives a printer without margins.
const QMarginsF UsualMargins(10, 10, 10, 10); // points

// Hundredths of millimetres, as CUPS gives lengths.
qreal Points(int hundredthsOfMm)
{
    return hundredthsOfMm * 72.0 / 2540.0;
}

// The paper the printer facility has set: the destination's own options
// first (the user's lpoptions, or the defaults an administrator gave the
// queue), then the queue's default paper, as lp and CUPS's own
// cupsGetDestMediaDefault choose it; with the margins the printer needs for
// it. Of the options, a "PageSize" or "PageRegion" comes before "media", as
// the print service takes them for the job. A value that names no size
// (media=Tray1 names only a tray) leaves the choice to the next. Nothing when
// the service did not answer. Paper nobody names is A4.
std::optional<QPageLayout> DefaultPaper(Service &service, cups_dest_t *dest)
{
    const auto layout = [](int width, int length, const QMarginsF &margins) {
        const QPageSize paper = width > 0 && length > 0
            ? QPageSize(QSizeF(width / 100.0, length / 100.0), QPageSize::Millimeter, QString(),
                        QPageSize::FuzzyMatch)
            : QPageSize(QPageSize::A4);
        return QPageLayout(paper, QPageLayout::Portrait,
                           QMarginsF(std::max(UsualMargins.left(), margins.left()),
                                     std::max(UsualMargins.top(), margins.top()),
                                     std::max(UsualMargins.right(), margins.right()),
                                     std::max(UsualMargins.bottom(), margins.bottom())),
                           QPageLayout::Point);
    };
    cups_dinfo_t *info = cupsCopyDestInfo(service.http(), dest);
    if (!info) {
        if (service.timedOut())
            return std::nullopt;
        return layout(0, 0, {});
    }
    std::optional<NamedPaper> named;
    for (const char *option : {"PageSize", "PageRegion", "media"})
        if (!named)
            if (const char *value = cupsGetOption(option, dest->num_options, dest->options))
                named = PaperNamed(value);
    if (!named)
        if (ipp_attribute_t *queueDefault
            = cupsFindDestDefault(service.http(), dest, info, "media"))
            if (const char *value = ippGetString(queueDefault, 0, nullptr))
                named = PaperNamed(value);
    cups_size_t size {};
    const bool known
        = named && cupsGetDestMediaByName(service.http(), dest, info, named->pwg.c_str(), 0, &size);
    cupsFreeDestInfo(info);
    if (service.timedOut())
        return std::nullopt;
    if (known)
        return layout(size.width, size.length,
                      QMarginsF(Points(size.left), Points(size.top), Points(size.right),
                                Points(size.bottom)));
    // A size the printer does not list: that size, with the usual margins.
    return named ? layout(named->width, named->length, {}) : layout(0, 0, {});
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

    // The user's default first (LPDEST, PRINTER, ~/.cups/lpoptions), with
    // the options the user and the queue set for it.
    Dest dest(cupsGetNamedDest(service.http(), nullptr, nullptr));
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
    const auto option = [&dest](const char *name) {
        return QByteArray(cupsGetOption(name, dest->num_options, dest->options));
    };
    target.queueUri = option("printer-uri-supported");
    if (target.queueUri.isEmpty()) {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", dest->name);
        target.queueUri = uri;
    }
    if (option("printer-is-accepting-jobs") == "false")
        return Refused(Rejecting(target.printer));
    if (option("printer-state") == "5")
        return Refused(QStringLiteral("Tulostin %1 on pysäytetty.").arg(target.printer));

    const auto paper = DefaultPaper(service, dest.get());
    if (!paper)
        return Refused(NoAnswer);
    target.paper = *paper;
    target.dest = std::move(dest);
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

bool LayOut(const Document &lines, const QPageLayout &paper, RequestBody &body);

// Hands the document to the print service as a job of ours: the job made
// with the destination's options, the PDF laid out into it as it goes, and
// the service's answer to it read. The service's own word that it holds the
// document is what counts as printed.
PrintResult Submit(const Target &target, const Document &lines)
{
    auto service = std::make_unique<Service>();
    if (!service->http())
        return Refused(NoConnection);
    JobOnItsWay = -1; // before the look at the stop: the end then waits for this job
    if (StopRequested) {
        JobOnItsWay = 0;
        return Refused(QStringLiteral("Tulostus jäi tekemättä, kun ohjelma päättyi."));
    }
    const int job = cupsCreateJob(service->http(), target.name.constData(), JobTitle,
                                  target.dest->num_options, target.dest->options);
    JobOnItsWay = job;
    if (job == 0) {
        RememberLeftover(target, 0);
        return Failed(*service, target);
    }
    bool sent = cupsStartDocument(service->http(), target.name.constData(), job, JobTitle,
                                  CUPS_FORMAT_PDF, 1)
        == HTTP_STATUS_CONTINUE;
    bool laidOut = true;
    if (sent) {
        try {
            RequestBody body(service->http());
            laidOut = LayOut(lines, target.paper, body);
            sent = body.finish() && !body.failed();
        } catch (const std::bad_alloc &) {
            // Memory ran out with the document half sent: the connection goes,
            // and with it the document; the job it was for is cancelled.
            JobOnItsWay = 0;
            service.reset();
            Service canceller;
            if (!canceller.http() || !cupsCancelJob2(canceller.http(), nullptr, job, 0))
                RememberLeftover(target, job);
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
        RememberLeftover(target, job);
        return Failed(*service, target);
    }
    const QByteArray resource = "/printers/" + target.name;
    ipp_t *answer = cupsGetResponse(service->http(), resource.constData());
    JobOnItsWay = 0; // only the service's answer tells that it has the whole document
    if (!answer) {
        RememberLeftover(target, job);
        // The whole document went: the service may well have it.
        if (service->timedOut())
            return {false, MayYetPrint, true};
        return Failed(*service, target);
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
        cupsCancelJob2(service->http(), nullptr, job, 0);
        return Refused(NoLayout);
    }
    PrintResult printed {true, {}};
    printed.printer = target.printer;
    printed.queueUri = target.queueUri;
    printed.jobId = job;
    return printed;
}

bool IsLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A line of a note as text to lay out; only the piece laid out at a time is
// ever converted, so a note of megabytes costs no copy of itself.
QString Piece(const NoteText &text, qsizetype from, qsizetype length)
{
    QString piece(length, Qt::Uninitialized);
    text.read(std::size_t(from), std::size_t(from + length),
              reinterpret_cast<char16_t *>(piece.data()));
    return piece;
}

char16_t UnitAt(const NoteText &text, qsizetype at)
{
    return text.at(std::size_t(at));
}

// Lays the lines out one below the other in the printer's default font. A line
// break inside a text starts a new printed line, a form feed a new page, a
// line wider than the page wraps, and a line that does not fit on the page
// goes to the next one.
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

    void write(const NoteText &text)
    {
        const qsizetype size = qsizetype(text.size());
        qsizetype start = 0;
        for (qsizetype i = 0; i <= size; ++i) {
            const char16_t unit = i < size ? UnitAt(text, i) : u'\n';
            if (unit == u'\f') {
                // A form feed, as in any printed text: the line so far ends,
                // and what follows starts a new sheet.
                if (start < i)
                    writeLine(text, start, i);
                newSheet();
                start = i + 1;
                continue;
            }
            if (!IsLineBreak(unit))
                continue;
            writeLine(text, start, i);
            // A note of many lines takes seconds: the end of the program
            // must not wait for all of them.
            if (stopped())
                return;
            if (unit == u'\r' && i + 1 < size && UnitAt(text, i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }

private:
    // Qt finds where a long line breaks by looking ahead to the end of the
    // line, for every row: a line of megabytes would take hours. It is laid
    // out a stretch at a time instead; each stretch's last row, which could
    // break differently with the text after it, goes again with the next.
    static constexpr qsizetype Stretch = 8192;

    void writeLine(const NoteText &text, qsizetype from, qsizetype to)
    {
        if (from == to) {
            advance(m_lineHeight);
            return;
        }
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        if (to - from > Stretch)
            option.setTextDirection(Piece(text, from, Stretch).isRightToLeft() ? Qt::RightToLeft
                                                                               : Qt::LeftToRight);
        while (from < to) {
            qsizetype end = std::min(to, from + Stretch);
            if (end < to && QChar::isHighSurrogate(UnitAt(text, end - 1)))
                --end;
            const bool last = end == to;
            QTextLayout layout(Piece(text, from, end - from), m_painter.font(), &m_pages);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(m_width);
                row.setPosition(QPointF(0, 0));
            }
            layout.endLayout();
            const int rows = last ? layout.lineCount() : std::max(1, layout.lineCount() - 1);
            for (int i = 0; i < rows; ++i) {
                const QTextLine row = layout.lineAt(i);
                row.draw(&m_painter, QPointF(0, advance(std::max(m_lineHeight, row.height()))));
            }
            if (last)
                break;
            const QTextLine kept = layout.lineAt(rows - 1);
            from += kept.textStart() + kept.textLength();
            if (stopped())
                return;
        }
    }

    // Makes room for one more line and returns its top.
    qreal advance(qreal height)
    {
        if (m_y + height > m_height)
            newSheet();
        const qreal top = m_y;
        m_y += height;
        return top;
    }

    // The next line goes on a new sheet, unless this one is still empty.
    void newSheet()
    {
        if (m_y > 0) {
            m_pages.newPage();
            m_y = 0;
        }
    }

public:
    // Nothing more is worth laying out: the document's way out is closed.
    std::function<bool()> stopped = [] { return false; };

private:
    QPagedPaintDevice &m_pages;
    QPainter &m_painter;
    qreal m_width;
    qreal m_height;
    qreal m_lineHeight;
    qreal m_y = 0;
};

// Lays the lines out as a PDF on the paper, into the job's request. Qt's PDF
// writer keeps each sheet in memory until the sheet is done and would move
// one of over 100 MB to a temporary file; a sheet here holds some dozens of
// lines. False when the PDF could not be made whole.
//
// Once anything throws inside it (memory running out as a sheet is
// compressed, say), Qt's PDF writer is in no state to go on, to end or to be
// destroyed: ending the painter, as its destructor does, writes the
// document's tail, which needs memory again and throws out of a destructor,
// and a sheet half begun may leave the writer's own pointers to freed memory.
// So then the painter and the writer are given up as they are, never ended
// nor destroyed: what they hold (a sheet and the font subsets) is lost, once
// for each such print, and the program goes on. The document itself goes
// with the request the caller drops.
bool LayOut(const Document &lines, const QPageLayout &paper, RequestBody &body)
{
    auto pdf = std::make_unique<QPdfWriter>(&body);
    auto painter = std::make_unique<QPainter>();
    try {
        pdf->setTitle(QString::fromLatin1(JobTitle));
        pdf->setCreator(QStringLiteral("Talvoro Pikkumerkki 1.0"));
        pdf->setResolution(1200);
        pdf->setPageLayout(paper);
        if (!painter->begin(pdf.get()))
            return false;
        PageWriter writer(*pdf, *painter);
        writer.stopped = [&body] { return body.failed(); };
        for (const NoteText &line : lines) {
            writer.write(line);
            if (body.failed())
                break;
        }
        return painter->end();
    } catch (...) {
        static_cast<void>(painter.release());
        static_cast<void>(pdf.release());
        throw;
    }
}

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
