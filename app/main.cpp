// Talvoro Pikkumerkki: a note pad of ten pages, kept in memory only.

#include "crashtrace.h"
#include "ending.h"
#include "program.h"
#include "sessioninstance.h"
#include "systemprinter.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <optional>

namespace {

// The last line of defence for the notes, which live only in memory: an
// allocation that fails where no part of the program expected it ends that
// event, not the program. Every part that grows a note refuses its own work
// before it gets here; this names what got through.
class Application final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "Pikkumerkki: muisti loppui tapahtumassa %d (%s)\n",
                         int(event->type()), receiver->metaObject()->className());
            return false;
        }
    }
};

// Qt 6.4's Wayland client can hang for ever as it takes down its connection
// (its two event threads wait on each other); a compositor frees all that a
// client had once it is gone, so on Wayland the program ends without it.
bool TeardownMayHang()
{
    return QGuiApplication::platformName() == QLatin1StringView("wayland");
}

[[noreturn]] void EndAtOnce(int status)
{
    std::fflush(nullptr);
    std::quick_exit(status);
}

} // namespace

int main(int argc, char *argv[])
{
    // A note's text, and a paste on its way in, are blocks of megabytes:
    // each is mapped on its own and goes back to the system when freed.
    // (glibc's own threshold moves up as such blocks are freed, and then
    // takes them from the heap, which keeps what is freed for good.)
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // The notes are private: no core file of this process, and no crash when the display goes.
    session::NoCoreFiles();
    session::TraceCrashesWhenAsked();
    session::EndAtOnceWithoutDisplay();
    const session::LaunchTokens launch = session::LaunchTokens::FromEnvironment();
    auto starting = std::make_optional<session::StartingOnDisplay>();

    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pikkumerkki"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Launchers and docks match the windows to the desktop entry by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("fi.talvoro.Pikkumerkki"));
    QApplication::setWindowIcon(ApplicationIcon());
    // The program ends through EndProgram only, never by a window closing behind its back.
    QApplication::setQuitOnLastWindowClosed(false);
    forms::InstallFinnishQtTranslations();
    // One notebook per user session: a second start brings the first forward.
    session::SessionInstance instance(QGuiApplication::desktopFileName());
    if (!instance.Start(launch)) {
        if (TeardownMayHang())
            EndAtOnce(0);
        return 0;
    }

    printing::SystemPrinter printer(QStringLiteral(PIKKUMERKKI_PRINT_MODULE));
    Program program(printer);
    QObject::connect(&instance, &session::SessionInstance::Activated, &program.mainWindow,
                     [&program](const session::LaunchTokens &later) {
                         session::BringForward(program.mainWindow, later);
                     });
    int status = 0;
    {
        const session::LastWords lastWords([&printer] { printer.abandon(); });
        program.mainWindow.show();
        starting.reset();
        status = QApplication::exec();
    }
    // A document still with a print service that does not answer must not hold
    // up the end: the service finishes what it already has, and a job it holds
    // only part of is cancelled. The printer's worker, which uses Qt's fonts,
    // ends before Qt is taken down; one still waiting for the service is left
    // to it, and the program ends at once without taking Qt down under it.
    const bool printing = printer.busy();
    if (printing)
        printer.abandon();
    if (printing || !printer.finish(std::chrono::seconds(1)) || TeardownMayHang())
        EndAtOnce(status);
    return status;
}
