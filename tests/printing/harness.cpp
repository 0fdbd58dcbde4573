/*
 * Turns each call the tests make into one JSON object with an "op" key, sends it, blocks until a
 * line comes back and converts that line to the types in the header. Ask carries all this traffic,
 * and nothing but order pairs an answer with its request, so each answer must be read before the
 * next request goes out. Most calls pass the answer through Succeeded, which turns an "error" key
 * into a warning and a false or empty result. The descriptors and the read buffer are static and
 * shared by all calls without a lock, so calls must not overlap between threads.
 */
#include "harness.h"

#include <QJsonDocument>
#include <cerrno>
#include <unistd.h>

namespace harness {

namespace {

// The harness's pipes: it reads requests from one and answers on the other.
struct Pipes
{
    // -1 stands for a pipe that was not handed down, which is what Available looks for.
    int answers = -1;
    int requests = -1;
};

Pipes Channel()
{
    // Read from the environment once, at the first use; a later change of the variable has no
    // effect.
    static const Pipes pipes = [] {
        Pipes p;
        const QList<QByteArray> fds = qgetenv("PIKKUMERKKI_HARNESS_FDS").split(',');
        // The answers' descriptor comes first: "5,6" gives answers 5 and requests 6. An unset
        // variable splits into one empty part, so both stay at -1.
        if (fds.size() == 2) {
            p.answers = fds[0].toInt();
            p.requests = fds[1].toInt();
        }
        return p;
    }();
    return pipes;
}

// Takes its own copy of the data, since it cuts off the front as the pipe accepts it.
void WriteAll(int fd, QByteArray data)
{
    while (!data.isEmpty()) {
        // A pipe may take less than it is offered: of 10 bytes it may accept 4, and the next round
        // then sends the other 6.
        const ssize_t written = ::write(fd, data.constData(), size_t(data.size()));
        // A signal interrupted the call before any byte moved, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // qFatal ends the process, so no caller goes on after half a request.
        if (written <= 0)
            qFatal("the harness's pipe is gone");
        data.remove(0, written);
    }
}

QByteArray ReadLine(int fd)
{
    // One read can bring more than a line; the rest must outlive this call for the next one to
    // find. There is one buffer whatever fd is, so only a single pipe may be read through here.
    static QByteArray buffer;
    for (;;) {
        // Looked for before reading, as a read could block although a whole line is already here.
        // With "{}\n{" in the buffer, end is 2, "{}" is returned and "{" stays.
        const qsizetype end = buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            return line;
        }
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the other end was closed: the rest of the line can no longer come.
        if (got <= 0)
            qFatal("the harness's pipe is gone");
        buffer.append(chunk, got);
    }
}

// The key's presence alone decides, whatever its value; what only names the request in the log.
bool Succeeded(const QJsonObject &answer, const char *what)
{
    if (!answer.contains(QStringLiteral("error")))
        return true;
    qWarning("harness, %s: %s", what, qPrintable(answer.value(QStringLiteral("error")).toString()));
    return false;
}

// An entry that is no string becomes an empty one, so count and positions stay as in the array.
QStringList Strings(const QJsonArray &array)
{
    QStringList strings;
    for (const QJsonValue &value : array)
        strings.append(value.toString());
    return strings;
}

QList<Page> Pages(const QJsonArray &array)
{
    QList<Page> pages;
    for (const QJsonValue &pageValue : array) {
        const QJsonObject pageObject = pageValue.toObject();
        Page page;
        page.width = pageObject.value(QStringLiteral("width")).toDouble();
        page.height = pageObject.value(QStringLiteral("height")).toDouble();
        page.lines = Strings(pageObject.value(QStringLiteral("lines")).toArray());
        for (const QJsonValue &boxValue : pageObject.value(QStringLiteral("boxes")).toArray()) {
            // A box is an array in the order of TextLine's fields: ["Hei", 72, 80, 95.5, 92] has
            // xMin 72, yMin 80, xMax 95.5 and yMax 92.
            const QJsonArray box = boxValue.toArray();
            page.boxes.append({box[0].toString(), box[1].toDouble(), box[2].toDouble(),
                               box[3].toDouble(), box[4].toDouble()});
        }
        pages.append(page);
    }
    return pages;
}

// Sends one request and waits for its answer.
QJsonObject Ask(const QJsonObject &request)
{
    // Compact output has no line breaks, and those inside strings are escaped, so the added one is
    // the only one and ends the request.
    WriteAll(Channel().requests, QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    return QJsonDocument::fromJson(ReadLine(Channel().answers)).object();
}

} // namespace

// Sends nothing, so it can be asked first. Without the pipes, any other call would write to
// descriptor -1 and end the process in WriteAll.
bool Available()
{
    return Channel().answers >= 0 && Channel().requests >= 0;
}

namespace {

// The jobs of an answer, read back.
QList<Job> JobsOf(const QJsonObject &answer)
{
    QList<Job> jobs;
    for (const QJsonValue &jobValue : answer.value(QStringLiteral("jobs")).toArray()) {
        const QJsonObject object = jobValue.toObject();
        Job job;
        job.id = object.value(QStringLiteral("id")).toInt();
        job.queue = object.value(QStringLiteral("queue")).toString();
        job.completed = object.value(QStringLiteral("completed")).toBool();
        job.pages = Pages(object.value(QStringLiteral("pages")).toArray());
        // Without a "sent" key this is an empty list, as the value then reads as an empty array.
        job.sent = Pages(object.value(QStringLiteral("sent")).toArray());
        jobs.append(job);
    }
    return jobs;
}

} // namespace

std::optional<QList<Job>> Collect(bool sent)
{
    const QJsonObject answer = Ask({{"op", "collect"}, {"sent", sent}});
    if (!Succeeded(answer, "collect"))
        return std::nullopt;
    return JobsOf(answer);
}

std::optional<PasswordServer> StartPasswordServer(const QString &way)
{
    const QJsonObject answer = Ask({{"op", "password-server"}, {"way", way}});
    if (!Succeeded(answer, "password-server"))
        return std::nullopt;
    return PasswordServer {answer.value(QStringLiteral("queue")).toString(),
                           answer.value(QStringLiteral("user")).toString(),
                           answer.value(QStringLiteral("password")).toString()};
}

std::optional<QList<Job>> PasswordServerJobs()
{
    const QJsonObject answer = Ask({{"op", "password-server-jobs"}});
    if (!Succeeded(answer, "password-server-jobs"))
        return std::nullopt;
    return JobsOf(answer);
}

std::optional<QStringList> FilesWith(const QString &text)
{
    const QJsonObject answer = Ask({{"op", "files-with"}, {"text", text}});
    if (!Succeeded(answer, "files-with"))
        return std::nullopt;
    return Strings(answer.value(QStringLiteral("files")).toArray());
}

std::optional<int> StartJob(const QString &name, bool held)
{
    const QJsonObject answer = Ask({{"op", "start-job"}, {"name", name}, {"held", held}});
    if (!Succeeded(answer, "start-job"))
        return std::nullopt;
    return answer.value(QStringLiteral("id")).toInt();
}

std::optional<QList<int>> UnfinishedJobs()
{
    const QJsonObject answer = Ask({{"op", "unfinished-jobs"}});
    if (!Succeeded(answer, "unfinished-jobs"))
        return std::nullopt;
    QList<int> ids;
    // Here "jobs" holds plain numbers, not the objects that JobsOf reads.
    for (const QJsonValue &id : answer.value(QStringLiteral("jobs")).toArray())
        ids.append(id.toInt());
    // An empty list means no job is left, while nothing means the harness could not tell; callers
    // that wait for the queue to empty must keep the two apart.
    return ids;
}

std::optional<QStringList> PdfFiles()
{
    const QJsonObject answer = Ask({{"op", "pdf-files"}});
    if (!Succeeded(answer, "pdf-files"))
        return std::nullopt;
    return Strings(answer.value(QStringLiteral("files")).toArray());
}

QString Queue()
{
    // Not passed through Succeeded: an answer without the name gives an empty string, and no
    // warning is logged.
    return Ask({{"op", "queue"}}).value(QStringLiteral("queue")).toString();
}

std::optional<QString> FailingQueue(const QString &kind, const QString &policy)
{
    const QJsonObject answer = Ask({{"op", "failing-queue"}, {"kind", kind}, {"policy", policy}});
    if (!Succeeded(answer, "failing-queue"))
        return std::nullopt;
    return answer.value(QStringLiteral("queue")).toString();
}

bool UserOptions(const QString &options)
{
    return Succeeded(Ask({{"op", "user-options"}, {"options", options}}), "user-options");
}

bool CancelJob(int id)
{
    return Succeeded(Ask({{"op", "cancel-job"}, {"id", id}}), "cancel-job");
}

bool QueueHoldsEveryJob()
{
    // The same request as Queue's, read for another key; an error answer reads as false.
    return Ask({{"op", "queue"}}).value(QStringLiteral("holds-every-job")).toBool();
}

bool Fault(const QString &name, double delaySeconds)
{
    QJsonObject request {{"op", "fault"}, {"name", name}};
    // The key is sent only for a positive delay; at the default 0 the request carries just the
    // fault's name.
    if (delaySeconds > 0)
        request.insert(QStringLiteral("delay"), delaySeconds);
    return Succeeded(Ask(request), "fault");
}

bool Mend()
{
    return Succeeded(Ask({{"op", "mend"}}), "mend");
}

bool EndHang()
{
    return Succeeded(Ask({{"op", "end-hang"}}), "end-hang");
}

std::optional<QString> DriverlessPrinter(const QStringList &queueDefaults,
                                         const QString &userOptions, bool rasterOnly)
{
    // All four keys go out each time, with an empty array or string where the caller gave no
    // options.
    const QJsonObject answer = Ask({{"op", "everywhere"},
                                    {"queue-options", QJsonArray::fromStringList(queueDefaults)},
                                    {"user-options", userOptions},
                                    {"raster-only", rasterOnly}});
    if (!Succeeded(answer, "everywhere"))
        return std::nullopt;
    return answer.value(QStringLiteral("queue")).toString();
}

bool PrinterFault(const QString &name)
{
    return Succeeded(Ask({{"op", "printer-fault"}, {"name", name}}), "printer-fault");
}

bool PrinterMend()
{
    return Succeeded(Ask({{"op", "printer-mend"}}), "printer-mend");
}

std::optional<QList<Printed>> PrinterReceived(int count)
{
    // The waiting for count documents is left to the harness; this side just blocks in ReadLine
    // until the answer comes, with no time limit of its own.
    const QJsonObject answer = Ask({{"op", "received"}, {"count", count}});
    if (!Succeeded(answer, "received"))
        return std::nullopt;
    QList<Printed> printed;
    for (const QJsonValue &value : answer.value(QStringLiteral("jobs")).toArray()) {
        const QJsonObject object = value.toObject();
        printed.append({object.value(QStringLiteral("id")).toInt(),
                        object.value(QStringLiteral("media")).toString(),
                        Pages(object.value(QStringLiteral("pages")).toArray())});
    }
    return printed;
}

std::optional<Door> DoorState()
{
    const QJsonObject answer = Ask({{"op", "door"}});
    if (!Succeeded(answer, "door"))
        return std::nullopt;
    // A key left out of the answer reads as false or 0, the same as Door's own defaults.
    return Door {answer.value(QStringLiteral("stalled-at-job")).toBool(),
                 answer.value(QStringLiteral("delayed-answers")).toInt()};
}

} // namespace harness
