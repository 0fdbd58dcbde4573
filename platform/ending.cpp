#include "ending.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// The local X server's socket, in its two forms (the abstract one first, as
// Xlib and xcb try them), read from DISPLAY before any crash can happen:
// only calls that are safe in a signal handler are left for then.
struct XServerSocket
{
    sockaddr_un addresses[2] {};
    socklen_t lengths[2] {};
    bool known = false;
};
XServerSocket Server;
struct sigaction Previous[2] {};
constexpr int CrashSignals[2] = {SIGSEGV, SIGBUS};

XServerSocket LocalXServer(const char *display)
{
    XServerSocket server;
    if (!display)
        return server;
    if (std::strncmp(display, "unix:", 5) == 0)
        display += 4;
    if (display[0] != ':')
        return server; // over the network, or a form not known here
    const char *number = display + 1;
    const std::size_t digits = std::strspn(number, "0123456789");
    if (digits == 0 || digits > 9 || (number[digits] != '\0' && number[digits] != '.'))
        return server;
    char path[32] = "/tmp/.X11-unix/X";
    std::strncat(path, number, digits);
    for (int form = 0; form < 2; ++form) {
        sockaddr_un &address = server.addresses[form];
        address.sun_family = AF_UNIX;
        const std::size_t skip = form == 0 ? 1 : 0; // the abstract name starts with a zero byte
        std::memcpy(address.sun_path + skip, path, std::strlen(path));
        server.lengths[form] = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip
                                                      + std::strlen(path) + (1 - skip));
    }
    server.known = true;
    return server;
}

bool XServerAnswers()
{
    for (int form = 0; form < 2; ++form) {
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return true; // cannot tell: take it for there
        const sockaddr *address = reinterpret_cast<const sockaddr *>(&Server.addresses[form]);
        const bool answers = connect(probe, address, Server.lengths[form]) == 0;
        close(probe);
        if (answers)
            return true;
    }
    return false;
}

void OnCrashAtStart(int signal)
{
    if (!XServerAnswers()) {
        const ssize_t written = write(STDERR_FILENO, DisplayLost, std::strlen(DisplayLost));
        static_cast<void>(written);
        _exit(1);
    }
    // A crash of its own: the handler that was there before takes it, as the
    // faulting instruction runs again.
    for (int i = 0; i < 2; ++i) {
        if (CrashSignals[i] == signal)
            sigaction(signal, &Previous[i], nullptr);
    }
}

} // namespace

StartingOnDisplay::StartingOnDisplay()
{
    Server = LocalXServer(std::getenv("DISPLAY"));
    if (!Server.known || CoreFilesWanted())
        return;
    struct sigaction action
    {
    };
    action.sa_handler = OnCrashAtStart;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i)
        sigaction(CrashSignals[i], &action, &Previous[i]);
}

StartingOnDisplay::~StartingOnDisplay()
{
    if (!Server.known || CoreFilesWanted())
        return;
    for (int i = 0; i < 2; ++i)
        sigaction(CrashSignals[i], &Previous[i], nullptr);
}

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
