#include "systemprinter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>
#include <condition_variable>
#include <cups/cups.h>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// How long the print service may keep a question unanswered before the
// document is given up.
constexpr double ServiceTimeoutSeconds = 5.0;

PrintResult Refused(const QString &why)
{
    return {false, why};
}

int GiveUp(http_t *, void *)
{
    return 0; // stop waiting
}

// Asks the print service, with a time limit, whether a default printer is
// there to take a job. Qt would otherwise fall back to a file or another
// queue without a word, or wait minutes on a service that does not answer.
PrintResult CheckDefaultPrinter()
{
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                int(ServiceTimeoutSeconds * 1000), nullptr);
    if (!http)
        return Refused(QStringLiteral("Tulostuspalveluun ei saada yhteyttä."));
    httpSetTimeout(http, ServiceTimeoutSeconds, GiveUp, nullptr);
    cups_dest_t *dest = cupsGetNamedDest(http, nullptr, nullptr);
    const ipp_status_t status = cupsLastError();
    httpClose(http);
    if (!dest) {
        if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND)
            return Refused(QStringLiteral("Tulostuspalvelu ei vastaa."));
        return Refused(QStringLiteral("Oletustulostinta ei ole valittu."));
    }
    const QString name = QString::fromUtf8(dest->name);
    const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char *accepting
        = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool stopped = state && QByteArray(state) == "5";
    const bool rejecting = accepting && QByteArray(accepting) == "false";
    cupsFreeDests(1, dest);
    if (rejecting)
        return Refused(QStringLiteral("Tulostin %1 ei ota vastaan töitä.").arg(name));
    if (stopped)
        return Refused(QStringLiteral("Tulostin %1 on pysäytetty.").arg(name));
    return {true, name};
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
    const PrintResult check = CheckDefaultPrinter();
    if (!check.printed)
        return check;
    const QPrinterInfo info = QPrinterInfo::printerInfo(check.message);
    if (info.isNull())
        return Refused(QStringLiteral("Tulostinta %1 ei löydy.").arg(check.message));

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Pikkumerkki"));
    QPainter painter;
    if (!painter.begin(&printer))
        return Refused(QStringLiteral("Tulostinta %1 ei voi käyttää.").arg(info.printerName()));
    PageWriter writer(printer, painter);
    for (const QString &line : lines)
        writer.write(line);
    painter.end();
    // end() says nothing of what CUPS did with the job; CUPS itself does.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return Refused(QStringLiteral("Tulostuspalvelu ei ottanut työtä vastaan: %1")
                           .arg(QString::fromUtf8(cupsLastErrorString())));
    if (printer.printerState() == QPrinter::Error)
        return Refused(QStringLiteral("Tulostustyö epäonnistui."));
    return {true, {}};
}

// The documents waiting for the worker, shared with it so that a worker still
// blocked in the print service at exit never touches a destroyed printer.
struct SystemPrinter::Queue
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QStringList> documents;
    int unfinished = 0; // queued or printing
    bool stopping = false;
};

SystemPrinter::SystemPrinter(QObject *parent)
    : QObject(parent)
    , m_queue(std::make_shared<Queue>())
{ }

SystemPrinter::~SystemPrinter()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->stopping = true;
    m_queue->wake.notify_all();
}

void SystemPrinter::PrintLine(const QString &text)
{
    m_lines.append(text);
}

void SystemPrinter::EndDocument()
{
    std::lock_guard lock(m_queue->mutex);
    const bool start = m_queue->unfinished == 0 && m_queue->documents.empty();
    m_queue->documents.push_back(std::exchange(m_lines, {}));
    ++m_queue->unfinished;
    m_queue->wake.notify_all();
    if (!start)
        return;
    // One worker at a time, alive while there is work; it ends when the queue is empty.
    std::thread([queue = m_queue, self = QPointer<SystemPrinter>(this)] {
        std::unique_lock lock(queue->mutex);
        while (!queue->documents.empty() && !queue->stopping) {
            QStringList document = std::move(queue->documents.front());
            queue->documents.pop_front();
            lock.unlock();
            const PrintResult result = PrintDocument(document);
            lock.lock();
            --queue->unfinished;
            if (queue->stopping)
                break;
            // Under the lock: the printer, and so the application, still exist.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, result] {
                    if (self)
                        self->report(result);
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

bool SystemPrinter::busy() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->unfinished > 0;
}

void SystemPrinter::report(const PrintResult &result)
{
    if (!result.printed) {
        auto *box
            = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tulostus"),
                              QStringLiteral("Muistiinpanoja ei tulostettu."), QMessageBox::Ok);
        box->setInformativeText(result.message);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    }
    Q_EMIT documentDone(result.printed, result.message);
}

} // namespace platform
