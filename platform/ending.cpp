#include "ending.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

const char *const DisplayLost
    = "Pikkumerkki: yhteys näyttöön katkesi, ja ohjelma päättyy. Muistiinpanot olivat vain "
      "muistissa, eivätkä ne säily.\n";
const char *const NotStarted = "Pikkumerkki: ohjelma ei voinut käynnistyä; syy on kerrottu yllä.\n";
const char *const FatalError
    = "Pikkumerkki: ohjelma kohtasi virheen, josta se ei voi jatkaa, ja päättyy. Muistiinpanot "
      "olivat vain muistissa, eivätkä ne säily.\n";

bool CoreFilesWanted()
{
    const char *wanted = std::getenv("PIKKUMERKKI_CORE_DUMPS");
    return wanted && *wanted && std::strcmp(wanted, "0") != 0;
}

QtMessageHandler QtsOwn = nullptr;
std::atomic<const LastWords *> Current {nullptr};
std::atomic<bool> Running {false}; // the windows exist
std::atomic<std::thread::id> Ending {}; // the thread that ends the program

// What Qt says just before it ends the process itself because the display
// connection broke (exit() from its event handling, or from Xlib's handler).
// Qt offers no other way to learn of it.
bool DisplayGone(const QString &message)
{
    static const char *const said[] = {
        "The X11 connection broke",
        "The Wayland connection broke",
        "The Wayland connection experienced a fatal error",
    };
    for (const char *words : said) {
        if (message.startsWith(QLatin1StringView(words)))
            return true;
    }
    return false;
}

[[noreturn]] void EndNow(const char *why)
{
    std::thread::id none;
    if (!Ending.compare_exchange_strong(none, std::this_thread::get_id())) {
        for (;;)
            pause(); // another thread is ending the program
    }
    std::fputs(why, stderr);
    if (const LastWords *last = Current.load())
        (*last)();
    std::_Exit(1);
}

void Handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (QtsOwn)
        QtsOwn(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (Ending.load() == std::this_thread::get_id())
        return; // said while the program ends
    if (type == QtFatalMsg) {
        if (CoreFilesWanted())
            return; // Qt aborts, and leaves the core the user asked for
        EndNow(Running ? FatalError : NotStarted);
    }
    if (DisplayGone(message))
        EndNow(DisplayLost);
}

} // namespace

void NoCoreFiles()
{
    if (CoreFilesWanted())
        return;
    rlimit limit {};
    if (getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &limit);
    }
}

void EndAtOnceWithoutDisplay()
{
    QtsOwn = qInstallMessageHandler(Handle);
}

LastWords::LastWords(std::function<void()> say)
    : m_say(std::move(say))
{
    Current = this;
    Running = true;
}

LastWords::~LastWords()
{
    Current = nullptr;
}

} // namespace platform
