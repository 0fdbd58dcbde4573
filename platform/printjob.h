// One print job on the default printer, as the print job module does it.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

struct PrintResult
{
    bool printed = false;
    QString message; // why not, for the user
    bool mayPrint = false; // not confirmed: the service may have the job all the same
};

// Prints one document on the default printer, there and then. Blocks while
// the print service does; call it off the user-interface thread.
PrintResult PrintDocument(const QStringList &lines);

} // namespace platform
