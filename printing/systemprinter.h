// The system's default printer, through the print job module and CUPS.
//
// PrintLine and EndDocument run on the user-interface thread and only collect
// the document's lines, so a document is one state of whatever it prints.
// The lines share the notes' text: a document queued costs no copy of a note,
// however often the same notebook is printed. EndDocument hands the finished
// document to a worker thread that talks to the print service: a print
// service that does not answer never freezes the window. Documents print one
// after another in the order they were ended. A document that does not print
// is reported to the user, in Finnish; so is a job the printer holds for a
// fault of its own (paper jam, no paper, off) or the service holds or stops,
// for as long as it does, and a job the service or the printer cancels or
// aborts after taking it. Each job is followed to its end.
// The worker lays documents out with Qt's fonts on its thread, which Qt
// cleans up as the thread ends: it ends with the printer, before the
// application that owns those fonts goes.
#pragma once

#include "printer.h"
#include "printjob.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <thread>

namespace printing {

class SystemPrinter final : public QObject, public Printer
{
    Q_OBJECT

public:
    // modulePath: the print job module's full path.
    explicit SystemPrinter(QString modulePath, QObject *parent = nullptr);
    ~SystemPrinter() override;

    void PrintLine(const NoteText &text) override;
    void EndDocument() override;
    void AbandonDocument() override;

    // A document has been ended and has not yet been printed or refused.
    bool busy() const;
    // The documents waiting behind the one being printed are dropped, as if
    // never ended; that one goes on. For measurements that must have no
    // earlier print running beside them.
    void dropWaiting();
    // Printing stops for the program's end: documents still waiting are
    // dropped, and a job that the service holds part of is cancelled (within
    // a second, or stderr names it). What became of them is said on stderr.
    void abandon();
    // The worker asked to stop, and waited for until it has ended, at most
    // that long (a worker waiting for a print service's answer takes until
    // the answer, or the service's time limit). False when it is still
    // running: the application must not be torn down under it then.
    bool finish(std::chrono::milliseconds wait);

Q_SIGNALS:
    void documentDone(bool printed, const QString &message);
    // A job the service took waits at the printer, held by what heldBy says;
    // empty once nothing holds it any more.
    void jobHeld(const QString &printer, const QString &heldBy);
    // A job the service took ended unprinted (the service or the printer
    // stopped, cancelled or aborted it), for the reason message says.
    void jobRefused(const QString &printer, const QString &message);

private:
    void startWorker();
    void report(const PrintResult &result);
    void tellHeld(const QString &printer, const QString &heldBy);
    void tellFailure(const QString &what, const QString &why);
    void tellRefused(const QString &printer, const QString &why);

    struct Queue;
    QString m_modulePath;
    QPointer<QMessageBox> m_failure;
    QPointer<QMessageBox> m_held;
    Document m_lines;
    std::shared_ptr<Queue> m_queue;
    std::thread m_worker;
};

} // namespace printing
