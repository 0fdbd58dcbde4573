// The system's default printer, through the print job module and CUPS.
//
// PrintLine and EndDocument run on the user-interface thread and only collect
// the document's lines, so a document is one state of whatever it prints.
// EndDocument hands the finished document to a worker thread that talks to
// the print service: a print service that does not answer never freezes the
// window. Documents print one after another in the order they were ended.
// A document that does not print is reported to the user, in Finnish.
#pragma once

#include "printer.h"
#include "printjob.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace platform {

// The print job module next to the program, where it is installed.
QString DefaultPrintModule();

class SystemPrinter final : public QObject, public Printer
{
    Q_OBJECT

public:
    explicit SystemPrinter(QString modulePath = DefaultPrintModule(), QObject *parent = nullptr);
    ~SystemPrinter() override;

    void PrintLine(const QString &text) override;
    void EndDocument() override;

    // A document has been ended and has not yet been printed or refused.
    bool busy() const;
    // Printing stops for the program's end: documents still waiting are
    // dropped, and a job that the service holds part of is cancelled (within
    // a second, or stderr names it). What became of them is said on stderr.
    void abandon();

Q_SIGNALS:
    void documentDone(bool printed, const QString &message);

private:
    void report(const PrintResult &result);

    struct Queue;
    QString m_modulePath;
    QPointer<QMessageBox> m_failure;
    QStringList m_lines;
    std::shared_ptr<Queue> m_queue;
};

} // namespace platform
