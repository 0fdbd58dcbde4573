#include "systemprinter.h"

#include "passworddialog.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace printing {

namespace {

// The module's stop, for the program's end: known once the module is loaded.
using StopFunction = int (*)();
std::atomic<StopFunction> ModuleStop {nullptr};

// The print job module's calls, loaded on first use.
struct Module
{
    void (*print)(const Document *, Credentials *, PrintResult *) = nullptr;
    void (*follow)(const QByteArray *, int, JobProgress *) = nullptr;
    void (*logIn)(const QByteArray *, int, const QString *, bool, Credentials *, Login *) = nullptr;
    void (*cancel)(const QByteArray *, int, bool *) = nullptr;
};

const Module *LoadModule(const QString &modulePath)
{
    // Only ever one worker at a time, so no lock is needed; the module stays loaded.
    static Module module;
    if (!module.print) {
        QLibrary library(modulePath);
        // Never unloaded, not even at exit: the worker may still be in it then.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        module.follow
            = reinterpret_cast<decltype(module.follow)>(library.resolve("pikkumerkki_follow_job"));
        module.print = reinterpret_cast<decltype(module.print)>(
            library.resolve("pikkumerkki_print_document"));
        module.logIn = reinterpret_cast<decltype(module.logIn)>(
            library.resolve("pikkumerkki_log_in_for_job"));
        module.cancel
            = reinterpret_cast<decltype(module.cancel)>(library.resolve("pikkumerkki_cancel_job"));
        ModuleStop = reinterpret_cast<StopFunction>(library.resolve("pikkumerkki_print_stop"));
    }
    return module.print && module.follow && module.logIn && module.cancel ? &module : nullptr;
}

// Prints one document through the print job module.
PrintResult PrintThroughModule(const QString &modulePath, const Document &lines,
                               Credentials &credentials)
{
    try {
        const Module *module = LoadModule(modulePath);
        if (!module)
            return {false, QStringLiteral("Ohjelman tulostusosaa ei voitu ladata.")};
        PrintResult result;
        module->print(&lines, &credentials, &result);
        return result;
    } catch (const std::bad_alloc &) {
        return {false, QString::fromUtf8(OutOfMemory)};
    }
}

// Where a job stands, or, when memory ran out asking, as it stood.
JobProgress FollowThrough(const Module &module, const QByteArray &queueUri, int jobId)
{
    try {
        JobProgress progress;
        module.follow(&queueUri, jobId, &progress);
        return progress;
    } catch (const std::bad_alloc &) {
        return {true, {}, false};
    }
}

// How often the user is asked for a printer's name and password for one job
// before it is given up.
constexpr int MostLogins = 3;

// How often a job that waits at the printer is looked at again.
constexpr auto FollowEvery = std::chrono::milliseconds(1000);

} // namespace

// The documents waiting for the worker, and the jobs it follows, shared with
// it so that a worker still blocked in the print service at exit never
// touches a destroyed printer.
struct SystemPrinter::Queue
{
    // A job the service took that has not printed yet.
    struct Followed
    {
        QString printer;
        QByteArray queueUri;
        int jobId = 0;
        QString heldBy; // what holds it, as the service last said
        int logins = 0; // names and passwords given for it
    };

    // What the user was last told holds a job: the first job held, if any.
    struct Held
    {
        QString printer;
        QString heldBy;
    };

    // Drops the documents waiting behind the one being printed; returns how
    // many there were. With the mutex held.
    int dropWaiting()
    {
        const int waiting = int(documents.size());
        documents.clear();
        unfinished -= waiting;
        return waiting;
    }

    // Takes in what the service said of the jobs followed; true when what
    // holds a job is no longer what the user was told. The jobs that ended
    // unprinted go into refused, each with its printer and why; those held
    // for the user's name and password into toLogIn.
    bool update(const std::vector<Followed> &asked, const std::vector<JobProgress> &progress,
                std::vector<std::pair<QString, QString>> &refused, std::vector<Followed> &toLogIn)
    {
        for (std::size_t i = 0; i < asked.size(); ++i) {
            const auto job = std::find_if(followed.begin(), followed.end(), [&](const Followed &f) {
                return f.jobId == asked[i].jobId && f.queueUri == asked[i].queueUri;
            });
            if (job == followed.end())
                continue;
            if (!progress[i].refused.isEmpty())
                refused.emplace_back(job->printer, progress[i].refused);
            if (!progress[i].waiting)
                followed.erase(job);
            else if (progress[i].answered)
                job->heldBy = progress[i].heldBy;
            if (progress[i].waiting && progress[i].wantsPassword)
                toLogIn.push_back(*job);
        }
        const auto first = std::find_if(followed.begin(), followed.end(),
                                        [](const Followed &f) { return !f.heldBy.isEmpty(); });
        const Held now = first == followed.end() ? Held {} : Held {first->printer, first->heldBy};
        const bool changed = now.printer != told.printer || now.heldBy != told.heldBy;
        told = now;
        return changed;
    }

    // A job whose printer asks for the user's name and password gets them,
    // asked of the user, or is cancelled; the reason it did not print, if it
    // did not, goes into refused. Without the lock.
    void logIn(const Module &module, Followed &job,
               std::vector<std::pair<QString, QString>> &refused)
    {
        Login login = Login::NotTaken;
        if (job.logins < MostLogins) {
            try {
                module.logIn(&job.queueUri, job.jobId, &job.printer, job.logins > 0, question.get(),
                             &login);
            } catch (const std::bad_alloc &) {
                login = Login::NotTaken;
            }
            if (login == Login::Given)
                return;
        }
        // Given up: the job, which would wait for good, goes.
        bool cancelled = false;
        module.cancel(&job.queueUri, job.jobId, &cancelled);
        refused.emplace_back(job.printer,
                             login == Login::Declined
                                 ? QStringLiteral("kirjautuminen tulostimelle peruttiin")
                                 : job.logins >= MostLogins
                                 ? QStringLiteral("tulostin ei hyväksynyt käyttäjätunnusta ja "
                                                  "salasanaa")
                                 : QStringLiteral("tulostuspalvelu ei ottanut kirjautumista "
                                                  "vastaan"));
    }

    std::shared_ptr<PasswordQuestion> question = std::make_shared<PasswordQuestion>();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Document> documents;
    std::vector<Followed> followed;
    Held told;
    int unfinished = 0; // queued or printing
    bool working = false; // the worker runs
    bool stopping = false;
    std::condition_variable settled; // the worker is done with what it printed, or has ended
    QString lastWords; // what became of the document under way when printing stopped
};

SystemPrinter::SystemPrinter(QString modulePath, QObject *parent)
    : QObject(parent)
    , m_modulePath(std::move(modulePath))
    , m_queue(std::make_shared<Queue>())
{ }

SystemPrinter::~SystemPrinter()
{
    finish(std::chrono::seconds(1));
}

bool SystemPrinter::finish(std::chrono::milliseconds wait)
{
    m_queue->question->stop();
    {
        std::unique_lock lock(m_queue->mutex);
        m_queue->stopping = true;
        m_queue->wake.notify_all();
        if (!m_queue->settled.wait_for(lock, wait, [this] { return !m_queue->working; })) {
            // Still with the print service: it goes on by itself, and the
            // program ends without tearing down what it uses.
            if (m_worker.joinable())
                m_worker.detach();
            return false;
        }
    }
    // It has left its work: what is left is its thread's own end.
    if (m_worker.joinable())
        m_worker.join();
    return true;
}

void SystemPrinter::PrintLine(const NoteText &text)
{
    m_lines.push_back(text);
}

void SystemPrinter::AbandonDocument()
{
    m_lines = {};
    report({false, QString::fromUtf8(OutOfMemory)});
}

void SystemPrinter::EndDocument()
{
    Document document = std::exchange(m_lines, {});
    try {
        std::lock_guard lock(m_queue->mutex);
        m_queue->documents.push_back(std::move(document));
        ++m_queue->unfinished;
        m_queue->wake.notify_all();
        if (m_queue->working)
            return;
        try {
            // The last worker has left its work; its thread ends at once.
            if (m_worker.joinable())
                m_worker.join();
            startWorker();
        } catch (...) {
            m_queue->documents.pop_back();
            --m_queue->unfinished;
            throw;
        }
        m_queue->working = true;
    } catch (const std::exception &) { // no memory, or no thread to be had
        report({false, QString::fromUtf8(OutOfMemory)});
    }
}

// One worker at a time, alive while there is work: documents to print, and
// then the jobs they made to follow until they print; it ends when there is
// neither.
void SystemPrinter::startWorker()
{
    std::thread([queue = m_queue, self = QPointer<SystemPrinter>(this), path = m_modulePath] {
        // Hands a call to the user-interface thread. Under the lock: the
        // printer, and so the application, still exist.
        const auto post = [](auto call) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call),
                                      Qt::QueuedConnection);
        };
        std::unique_lock lock(queue->mutex);
        while (!queue->stopping && (!queue->documents.empty() || !queue->followed.empty())) {
            if (queue->documents.empty()) {
                // Nothing to print: a look at the jobs that wait, now and then.
                queue->wake.wait_for(lock, FollowEvery);
                if (queue->stopping || !queue->documents.empty())
                    continue;
                std::vector<Queue::Followed> jobs = queue->followed;
                lock.unlock();
                const Module *module = LoadModule(path);
                std::vector<JobProgress> progress;
                for (const Queue::Followed &job : jobs)
                    progress.push_back(module ? FollowThrough(*module, job.queueUri, job.jobId)
                                              : JobProgress {false, {}});
                lock.lock();
                if (queue->stopping)
                    break;
                std::vector<std::pair<QString, QString>> refused;
                std::vector<Queue::Followed> toLogIn;
                if (queue->update(jobs, progress, refused, toLogIn))
                    post([self, held = queue->told] {
                        if (self)
                            self->tellHeld(held.printer, held.heldBy);
                    });
                if (module && !toLogIn.empty()) {
                    lock.unlock();
                    for (Queue::Followed &job : toLogIn)
                        queue->logIn(*module, job, refused);
                    lock.lock();
                    for (const Queue::Followed &asked : toLogIn) {
                        const auto job = std::find_if(
                            queue->followed.begin(), queue->followed.end(),
                            [&](const Queue::Followed &f) { return f.jobId == asked.jobId; });
                        if (job != queue->followed.end())
                            job->logins = asked.logins + 1;
                    }
                    if (queue->stopping)
                        break;
                }
                for (const auto &[printer, why] : refused)
                    post([self, printer, why] {
                        if (self)
                            self->tellRefused(printer, why);
                    });
                continue;
            }
            Document document = std::move(queue->documents.front());
            queue->documents.pop_front();
            lock.unlock();
            const PrintResult result = PrintThroughModule(path, document, *queue->question);
            document = {};
            lock.lock();
            --queue->unfinished;
            if (queue->stopping) {
                queue->lastWords = result.printed ? QString() : result.message;
                queue->settled.notify_all();
                break;
            }
            if (result.printed && result.jobId)
                queue->followed.push_back({result.printer, result.queueUri, result.jobId, {}});
            post([self, result] {
                if (self)
                    self->report(result);
            });
        }
        queue->working = false;
        queue->settled.notify_all();
    }).swap(m_worker);
}

bool SystemPrinter::busy() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->unfinished > 0;
}

void SystemPrinter::dropWaiting()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->dropWaiting();
}

void SystemPrinter::abandon()
{
    m_queue->question->stop();
    std::unique_lock lock(m_queue->mutex);
    const int waiting = m_queue->dropWaiting();
    m_queue->stopping = true;
    m_queue->wake.notify_all(); // a worker following held jobs ends at once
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
    if (!result.printed)
        tellFailure(result.mayPrint ? QStringLiteral("Tulostusta ei voitu varmistaa.")
                                    : QStringLiteral("Muistiinpanoja ei tulostettu."),
                    result.message);
    Q_EMIT documentDone(result.printed, result.message);
}

void SystemPrinter::tellFailure(const QString &what, const QString &why)
{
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
    m_failure->setInformativeText(why);
    m_failure->show();
    m_failure->raise();
}

// A job the service took ended unprinted: said as a failure, and the notice
// that it waited goes if it was of this job.
void SystemPrinter::tellRefused(const QString &printer, const QString &why)
{
    const QString message
        = QStringLiteral("Tulostin %1 ei tulostanut muistiinpanoja: %2.").arg(printer, why);
    tellFailure(QStringLiteral("Muistiinpanoja ei tulostettu."), message);
    Q_EMIT jobRefused(printer, message);
}

// While the printer holds a job, one notice says so, so that nobody prints
// the notebook again meanwhile and gets the copies later; it goes once
// nothing holds the job.
void SystemPrinter::tellHeld(const QString &printer, const QString &heldBy)
{
    if (heldBy.isEmpty()) {
        if (m_held)
            m_held->close();
    } else {
        if (!m_held) {
            m_held = new QMessageBox(QMessageBox::Information, QStringLiteral("Tulostin odottaa"),
                                     QString(), QMessageBox::Ok);
            m_held->setAttribute(Qt::WA_DeleteOnClose);
            m_held->setAttribute(Qt::WA_ShowWithoutActivating);
            m_held->setWindowModality(Qt::NonModal);
        }
        m_held->setText(
            QStringLiteral("Tulostin %1 pitää työn odottamassa: %2.").arg(printer, heldBy));
        m_held->setInformativeText(
            QStringLiteral("Muistiinpanot tulostuvat, kun vika on korjattu. Älä tulosta niitä "
                           "uudelleen, ettei niitä tule kahta kertaa."));
        m_held->show();
    }
    Q_EMIT jobHeld(printer, heldBy);
}

} // namespace printing
