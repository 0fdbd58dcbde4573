// The printer a document goes to: the default destination as the print
// service and the user's own settings give it, with its options and the paper
// they name.
#pragma once

#include "printjob.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <cups/cups.h>
#include <memory>
#include <variant>

namespace printing {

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

// Asks the print service, with a time limit, for the default printer and
// whether it takes jobs now. Qt would otherwise fall back to a file or another
// queue without a word, or wait minutes on a service that does not answer.
std::variant<Target, PrintResult> FindDefaultPrinter();

} // namespace printing
