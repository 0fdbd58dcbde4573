#include "systemprinter.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The module's stop, for the program's end: known once the module is loaded.
using StopFunction = int (*)();
std::atomic<StopFunction> ModuleStop {nullptr};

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
        ModuleStop = reinterpret_cast<StopFunction>(module.resolve("pikkumerkki_print_stop"));
    }
    PrintResult result;
    print(&lines, &result);
    return result;
}

} // namespace

QString DefaultPrintModule()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" PIKKUMERKKI_PRINT_MODULE);
}

// The documents waiting for the worker, shared with it so that a worker still
// blocked in the print service at exit never touches a destroyed printer.
struct SystemPrinter::Queue
{
    std::mutex mutex;
    std::deque<QStringList> documents;
    int unfinished = 0; // queued or printing
    bool stopping = false;
    std::condition_variable settled; // the worker is done with what it printed
    QString lastWords; // what became of the document under way when printing stopped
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
            if (queue->stopping) {
                queue->lastWords = result.printed ? QString() : result.message;
                queue->settled.notify_all();
                break;
            }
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

void SystemPrinter::abandon()
{
    std::unique_lock lock(m_queue->mutex);
    const auto waiting = m_queue->documents.size();
    m_queue->documents.clear();
    m_queue->unfinished -= int(waiting);
    m_queue->stopping = true;
    QStringList said;
    if (waiting)
        said << QStringLiteral("Jonossa odottaneita tulostuksia jäi tekemättä: %1.").arg(waiting);
    const StopFunction stop = ModuleStop;
    const int job = m_queue->unfinished && stop ? stop() : 0;
    if (job) {
        // Part of the document is with the service: the worker cancels that
        // job, and a service that answers does so in milliseconds.
        if (m_queue->settled.wait_for(lock, std::chrono::seconds(1),
                                      [this] { return m_queue->unfinished == 0; }))
            said << m_queue->lastWords;
        else if (job > 0)
            said << QStringLiteral("Kesken ollutta tulostustyötä %1 ei ehditty perua; työ voi "
                                   "jäädä jonoon keskeneräisenä.")
                        .arg(job);
        else
            said << QStringLiteral("Tulostuspalveluun voi jäädä keskeneräinen tulostustyö.");
    }
    for (const QString &words : std::as_const(said)) {
        if (!words.isEmpty())
            std::fprintf(stderr, "Pikkumerkki: %s\n", qPrintable(words));
    }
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
            // It comes while the user may be typing: it takes none of the
            // keys meant for the note, and no Space closes it unread.
            m_failure->setAttribute(Qt::WA_ShowWithoutActivating);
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
