// One print job on the default printer, as the print job module does it.
#pragma once

#include "notetext.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace printing {

// A document: its lines, each printed as it was when the document was ended.
using Document = std::vector<NoteText>;

struct PrintResult
{
    bool printed = false;
    QString message; // why not, for the user
    bool mayPrint = false; // not confirmed: the service may have the job all the same
    // The job the service took, to follow while it waits to print.
    QString printer {};
    QByteArray queueUri {};
    int jobId = 0;
};

// Prints one document on the default printer, there and then. Blocks while
// the print service does; call it off the user-interface thread.
PrintResult PrintDocument(const Document &lines);

// A job the service took, as it stands now.
struct JobProgress
{
    bool waiting = true; // not yet printed, nor ended unprinted
    QString
        heldBy; // what holds it (at the printer, or the service), for the user; empty when nothing
    bool answered = true; // false: the service did not tell, and the above is a guess
    // It ended unprinted, for this reason, in words for the user; empty when
    // it printed, or its own user cancelled it.
    QString refused {};
};

// Asks the service about the job; blocks for seconds at most.
JobProgress FollowJob(const QByteArray &queueUri, int jobId);

// The message given when memory ran out on the way to the printer.
inline const char OutOfMemory[] = "Tulostus ei onnistunut: muisti loppui.";

} // namespace printing
