// The printing tests' line to the Python harness that runs the private print
// service around them (run_printing_tests.py): requests out, answers back, as
// one JSON object a line over two pipes the harness hands down.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace harness {

// The pipes are there: the test runs under the harness.
bool Available();

// The calls below return false or nothing when the harness could not do what
// was asked, and say why on the log.

// One text line of a printed page, with its box in points from the page's top left.
struct TextLine
{
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct Page
{
    double width = 0, height = 0;
    QStringList lines; // as pdftotext -layout gives them: blank slots in between kept
    QList<TextLine> boxes; // every line that holds text
};

struct Job
{
    int id = 0;
    QString queue;
    bool completed = false;
    QList<Page> pages;
    QList<Page> sent; // the document as the service received it, when asked for
};

// Every job sent since the last call, each once it has ended, with its
// printed pages read back from the PDF. sent: each job's document as the
// program sent it too (the printer's PDF keeps the text of common letters
// only; odd glyphs it redraws without their text).
std::optional<QList<Job>> Collect(bool sent = false);
// Starts a job on the default queue whose document never comes, as another
// program of the same user could have one on its way; returns its number.
// A held one shows as held, not as arriving, as on a queue that holds every job.
std::optional<int> StartJob(const QString &name, bool held = false);
// The jobs still in the queue, not yet printed, cancelled or aborted.
std::optional<QList<int>> UnfinishedJobs();
// The PDF files the print service has written so far.
std::optional<QStringList> PdfFiles();

// The default queue's name.
QString Queue();

// A print server that asks a user name and password of every job, and the
// ones it takes. way "direct": the program's print service is it; "remote":
// the program's service has a queue for it, the default.
struct PasswordServer
{
    QString queue; // the default queue
    QString user;
    QString password;
};
std::optional<PasswordServer> StartPasswordServer(const QString &way);
// Every job it got since the last call, each once it has ended, read back.
std::optional<QList<Job>> PasswordServerJobs();
// The files of the print services that hold the text.
std::optional<QStringList> FilesWith(const QString &text);

// A queue that fails every job it takes becomes the default queue: kind
// "filter", a driver whose filter ends in an error, or "device", a device
// that cannot be opened; policy: what the service does then (its
// printer-error-policy: "stop-printer", "abort-job"). Returns its name.
std::optional<QString> FailingQueue(const QString &kind, const QString &policy);
// The user's own printer settings for the default queue (lpoptions), such
// as "orientation-requested=4".
bool UserOptions(const QString &options);
// Cancels a job as its own user does (cancel).
bool CancelJob(int id);
// The default queue holds every job until the harness lets it print (the
// file device's does): a job still arriving shows there as held.
bool QueueHoldsEveryJob();

// Puts the print service in one of the faults the harness knows, and mends it.
// delaySeconds: how long a slow service ("slow") holds back each answer.
bool Fault(const QString &name, double delaySeconds = 0);
bool Mend();
// A print service that never answers lets its connections go.
bool EndHang();

// What the front door of the print service has seen.
struct Door
{
    bool stalledAtJob = false; // "stall-at-job": it took a job's document and fell silent
    int delayedAnswers = 0; // "slow": answers held back so far
};
std::optional<Door> DoorState();

// A driverless printer (CUPS's IPP Everywhere simulator) and a queue for it
// made the way CUPS makes one, as the default queue, with these queue
// defaults ("media-default=...") and the user's own options for it
// (lpoptions, "media=..."); returns the queue's name.
// rasterOnly: the printer takes PWG raster and URF only, not PDF.
std::optional<QString> DriverlessPrinter(const QStringList &queueDefaults = {},
                                         const QString &userOptions = {}, bool rasterOnly = false);
// The driverless printer holds every job for one of its faults
// ("media-jam", "media-empty", "offline"), and lets them go again.
bool PrinterFault(const QString &name);
bool PrinterMend();

// A document the driverless printer got: the media the job asked for, as
// IPP gives it, and the pages read back (of a raster, its first sheet's size).
struct Printed
{
    int id = 0;
    QString media;
    QList<Page> pages;
};
// Every document it got so far, once it has at least count.
std::optional<QList<Printed>> PrinterReceived(int count = 1);

} // namespace harness
