// Text from other programs through Qt's clipboard, where no transfer of our
// own is made (Wayland, Qt's offscreen platform): as Qt gives it, with a
// failure to hold it told as text too large. And what memory is left for a
// text another program announces.

#include "transfers.h"

#include "x11transfers.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace notebox {

namespace {

// A note's positions are counted in int by screen readers: no text of more
// than this many bytes is taken, whatever memory is left.
constexpr qint64 MostBytes = qint64(1) << 30;

// A number of kB from /proc/meminfo's line of that name.
qint64 MemoryInfo(const QByteArray &meminfo, const char *name)
{
    const qsizetype at = meminfo.indexOf(name);
    if (at < 0)
        return -1;
    const qsizetype end = meminfo.indexOf('\n', at);
    const QByteArray line = meminfo.mid(at + qsizetype(qstrlen(name)), end - at);
    return line.trimmed().split(' ').constFirst().toLongLong();
}

qint64 AddressSpaceLeft()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const qint64 pages = statm.readLine().split(' ').constFirst().toLongLong();
    return qint64(limit.rlim_cur) - pages * sysconf(_SC_PAGESIZE);
}

qint64 MemoryAvailable()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray meminfo = file.readAll();
    const qint64 available = MemoryInfo(meminfo, "MemAvailable:");
    const qint64 swap = MemoryInfo(meminfo, "SwapFree:");
    if (available < 0)
        return -1;
    return (available + std::max<qint64>(swap, 0)) * 1024;
}

// Qt's clipboard, as Qt reads it.
class QtTransfers final : public Transfers
{
public:
    std::unique_ptr<Transfer> readText(Selection selection, unsigned long, Done done) override
    {
        Received received;
        try {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData(
                selection == Selection::Primary ? QClipboard::Selection : QClipboard::Clipboard);
            if (data && data->hasText()) {
                received.text = data->text();
                if (!received.text.isEmpty())
                    received.outcome = Received::Outcome::Text;
            }
        } catch (const std::bad_alloc &) {
            received = {Received::Outcome::TooLarge, QString(), 0};
        }
        done(std::move(received));
        return nullptr;
    }

    std::unique_ptr<Transfer> offersText(Selection selection,
                                         std::function<void(bool)> answer) override
    {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData(
            selection == Selection::Primary ? QClipboard::Selection : QClipboard::Clipboard);
        answer(data && data->hasText());
        return nullptr;
    }
};

} // namespace

bool Transfers::takeDrop(QWidget *, Qt::DropAction, std::function<Done()>)
{
    return false;
}

void Transfers::leaveDrop(QWidget *) { }

Transfers &DesktopTransfers()
{
    static const std::unique_ptr<Transfers> desktop = [] {
        std::unique_ptr<Transfers> transfers = MakeX11Transfers();
        if (!transfers)
            transfers = std::make_unique<QtTransfers>();
        return transfers;
    }();
    return *desktop;
}

bool FitsInMemory(qint64 bytes)
{
    if (bytes > MostBytes)
        return false;
    // The text decoded, and its place in the note: two bytes a character each.
    const qint64 needed = 4 * bytes;
    const qint64 addressSpace = AddressSpaceLeft();
    if (addressSpace >= 0 && needed > addressSpace)
        return false;
    const qint64 available = MemoryAvailable();
    return available < 0 || needed <= available;
}

} // namespace notebox
