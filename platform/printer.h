// The printer as the program prints to it: lines one after another, then the
// end of the document, which hands the job to the printer.
#pragma once

class QString;

namespace platform {

class Printer
{
public:
    // Prints the text and ends the line; the first line of a document opens a job.
    virtual void PrintLine(const QString &text) = 0;
    // Ends the document: the job goes to the printer.
    virtual void EndDocument() = 0;

protected:
    ~Printer() = default;
};

} // namespace platform
