// The submission: the document handed to the print service as a job of ours,
// made with the destination's options, its PDF laid out into the job's
// request as it goes (Create-Job, then Send-Document with the PDF as its body).
#pragma once

#include "destination.h"
#include "login.h"
#include "printjob.h"

#include <atomic>

namespace printing {

// The program's end stops the document under way (pikkumerkki_print_stop):
// the job whose document is on its way to the service is cancelled.
extern std::atomic<bool> StopRequested;
// That job: its number, -1 while it is being made, 0 when there is none.
extern std::atomic<int> JobOnItsWay;

// Hands the document to the print service as a job of ours: the job made
// with the destination's options, the PDF laid out into it as it goes, and
// the service's answer to it read. The service's own word that it holds the
// document is what counts as printed.
// A printer that asks for a password gets it through login.
PrintResult Submit(const Target &target, const Document &lines, const PrinterLogin &login);

} // namespace printing
