// The printer as the program prints to it: lines one after another, then the
// end of the document, which hands the job to the printer.
#pragma once

class NoteText;

namespace printing {

class Printer
{
public:
    // Prints the text and ends the line; the first line of a document opens a job.
    virtual void PrintLine(const NoteText &text) = 0;
    // Ends the document: the job goes to the printer.
    virtual void EndDocument() = 0;
    // The document could not be put together for want of memory: what it
    // has so far is dropped unprinted, and the user is told.
    virtual void AbandonDocument() = 0;

protected:
    ~Printer() = default;
};

} // namespace printing
