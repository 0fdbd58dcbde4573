#include "systemprinter.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QPointer>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Prints one document through the print job module, loaded on first use.
PrintResult PrintThroughModule(const QString &modulePath, const QStringList &lines)
{
    using PrintFunction = void (*)(const QStringList *, PrintResult *);
    // Only ever one worker at a time, so no lock is needed; the module stays loaded.
    static PrintFunction print = nullptr;
    if (!print) {
        QLibrary module(modulePath);
        print = reinterpret_cast<PrintFunction>(module.resolve("pikkumerkki_print_document"));
        if (!print)
            return {false, QStringLiteral("Ohjelman tulostusosaa ei voitu ladata.")};
    }
    PrintResult result;
    print(&lines, &result);
    return result;
}

} // namespace

// The documents waiting for the worker, shared with it so that a worker still
// blocked in the print service at exit never touches a destroyed printer.
struct SystemPrinter::Queue
{
    std::mutex mutex;
    std::deque<QStringList> documents;
    int unfinished = 0; // queued or printing
    bool stopping = false;
};

SystemPrinter::SystemPrinter(QString modulePath, QObject *parent)
    : QObject(parent)
    , m_modulePath(std::move(modulePath))
    , m_queue(std::make_shared<Queue>())
{ }

SystemPrinter::~SystemPrinter()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->stopping = true;
}

void SystemPrinter::PrintLine(const QString &text)
{
    m_lines.append(text);
}

void SystemPrinter::EndDocument()
{
    std::lock_guard lock(m_queue->mutex);
    const bool start = m_queue->unfinished == 0;
    m_queue->documents.push_back(std::exchange(m_lines, {}));
    ++m_queue->unfinished;
    if (!start)
        return;
    // One worker at a time, alive while there is work; it ends when the queue is empty.
    std::thread([queue = m_queue, self = QPointer<SystemPrinter>(this), module = m_modulePath] {
        std::unique_lock lock(queue->mutex);
        while (!queue->documents.empty() && !queue->stopping) {
            QStringList document = std::move(queue->documents.front());
            queue->documents.pop_front();
            lock.unlock();
            const PrintResult result = PrintThroughModule(module, document);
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
        const QString what = result.mayPrint ? QStringLiteral("Tulostusta ei voitu varmistaa.")
                                             : QStringLiteral("Muistiinpanoja ei tulostettu.");
        // One message at a time: a failure while the last one is still shown
        // replaces its words rather than stacking another window on it.
        if (!m_failure) {
            m_failure = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tulostus"), what,
                                        QMessageBox::Ok);
            m_failure->setAttribute(Qt::WA_DeleteOnClose);
            m_failure->setWindowModality(Qt::NonModal);
        }
        m_failure->setText(what);
        m_failure->setInformativeText(result.message);
        m_failure->show();
        m_failure->raise();
    }
    Q_EMIT documentDone(result.printed, result.message);
}

} // namespace platform
