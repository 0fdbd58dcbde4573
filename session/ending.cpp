#include "ending.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace session {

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

// A connection of the program's own to the local X server, opened before Qt
// opens its own (and never set up: the server only waits for its first
// bytes): it is hung up when that very server ends, whatever server takes
// its display number next. Checking it is safe in a signal handler.
int ServerWatch = -1;
struct sigaction Previous[2] {};
constexpr int CrashSignals[2] = {SIGSEGV, SIGBUS};

// The local X server's socket as DISPLAY names it, the abstract name first,
// as Xlib and xcb try them; -1 for a server over the network or none.
int ConnectToLocalXServer(const char *display)
{
    if (!display)
        return -1;
    if (std::strncmp(display, "unix:", 5) == 0)
        display += 4;
    if (display[0] != ':')
        return -1; // over the network, or a form not known here
    const char *number = display + 1;
    const std::size_t digits = std::strspn(number, "0123456789");
    if (digits == 0 || digits > 9 || (number[digits] != '\0' && number[digits] != '.'))
        return -1;
    char path[32] = "/tmp/.X11-unix/X";
    std::strncat(path, number, digits);
    const std::size_t length = std::strlen(path);
    for (const bool abstract : {true, false}) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::size_t skip = abstract ? 1 : 0; // an abstract name starts with a zero byte
        std::memcpy(address.sun_path + skip, path, length);
        const auto size
            = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + length + 1 - skip);
        const int watch = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (watch < 0)
            return -1;
        if (connect(watch, reinterpret_cast<const sockaddr *>(&address), size) == 0)
            return watch;
        close(watch);
    }
    return -1;
}

bool XServerGone()
{
    char byte = 0;
    const ssize_t got = recv(ServerWatch, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// A dying server's connections close one after another, and Qt may meet the
// end of its own before this one is closed: how long to wait for it.
constexpr int ServerEndingMs = 1000;

long MillisecondsSince(const timespec &start)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Whether the server has ended or ends within a moment. Safe in a signal
// handler: the server sends nothing on this connection until it ends.
bool XServerEnding()
{
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (XServerGone())
            return true;
        const long left = ServerEndingMs - MillisecondsSince(start);
        if (left <= 0)
            return false;
        pollfd watch {ServerWatch, POLLIN | POLLRDHUP, 0};
        if (poll(&watch, 1, static_cast<int>(left)) > 0 && !XServerGone())
            return false; // something other than the end: not the server ending
    }
}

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

// While the windows are being made: the X server this program was starting
// on has ended.
bool DisplayGoneAtStart()
{
    return ServerWatch >= 0 && XServerEnding();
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
        EndNow(Running ? FatalError : DisplayGoneAtStart() ? DisplayLost : NotStarted);
    }
    if (DisplayGone(message))
        EndNow(DisplayLost);
}

// Xlib ends the process itself with exit(1) when the server goes before Qt
// has put its own handler in place; the word on stderr is then said here.
void SayIfTheDisplayWentAtStart()
{
    if (Ending.load() == std::thread::id() && DisplayGoneAtStart())
        std::fputs(DisplayLost, stderr);
}

void OnCrashAtStart(int signal)
{
    if (DisplayGoneAtStart()) {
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

// Nothing: the write that met a closed connection fails with EPIPE, which
// the connection's owner reports. A handler rather than SIG_IGN, so that a
// program started from here gets the default again.
void OnBrokenPipe(int) { }

} // namespace

StartingOnDisplay::StartingOnDisplay()
{
    if (CoreFilesWanted())
        return;
    ServerWatch = ConnectToLocalXServer(std::getenv("DISPLAY"));
    if (ServerWatch < 0)
        return; // no server to watch: Qt finds none either, and says so
    static const bool said = std::atexit(SayIfTheDisplayWentAtStart) == 0;
    static_cast<void>(said);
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
    if (ServerWatch < 0)
        return;
    for (int i = 0; i < 2; ++i)
        sigaction(CrashSignals[i], &Previous[i], nullptr);
    close(ServerWatch);
    ServerWatch = -1;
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
    struct sigaction action
    {
    };
    action.sa_handler = OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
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

} // namespace session
