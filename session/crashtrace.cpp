#include "crashtrace.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace session {

namespace {

constexpr std::array CrashSignals {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction Previous[CrashSignals.size()] {};
// Made before any crash: a handler may not allocate.
char Folder[4096];
std::atomic_flag Tracing = ATOMIC_FLAG_INIT;
// The main thread, held while another thread's crash is written: were it
// ending the program meanwhile, the process would be gone, by status 0,
// before the stack is out.
pid_t MainThread = 0;
const int HoldSignal = SIGRTMAX - 1;
std::atomic<bool> Holding {false};
// A stack of its own for the handler: a crash by stack overflow has none left.
alignas(16) char AlternateStack[64 * 1024];

void Write(int fd, const char *text)
{
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= std::size_t(written);
    }
}

// A number in decimal, written backwards from end; returns where it starts.
// (The C library's formatting is not safe in a signal handler.)
char *Decimal(long number, char *end)
{
    unsigned long value = number < 0 ? 0UL - static_cast<unsigned long>(number)
                                     : static_cast<unsigned long>(number);
    do {
        *--end = char('0' + value % 10);
        value /= 10;
    } while (value);
    if (number < 0)
        *--end = '-';
    return end;
}

void CopyMaps(int fd)
{
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    ssize_t got;
    while ((got = read(maps, buffer, sizeof buffer)) > 0) {
        const ssize_t written = write(fd, buffer, std::size_t(got));
        if (written != got)
            break;
    }
    close(maps);
}

void WriteTrace(int signal)
{
    char digits[24];
    digits[sizeof digits - 1] = '\0';
    char path[sizeof Folder + 48];
    std::strcpy(path, Folder);
    std::strcat(path, "/crash-");
    std::strcat(path, Decimal(getpid(), digits + sizeof digits - 1));
    std::strcat(path, ".txt");
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Write(fd, "signal ");
    Write(fd, Decimal(signal, digits + sizeof digits - 1));
    Write(fd, "\nstack\n");
    void *frames[128];
    const int depth = backtrace(frames, 128);
    backtrace_symbols_fd(frames, depth, fd);
    Write(fd, "maps\n");
    CopyMaps(fd);
    close(fd);
}

void Hold(int)
{
    const timespec moment {0, 1000000};
    while (Holding)
        nanosleep(&moment, nullptr);
}

void OnCrash(int signal, siginfo_t *info, void *context)
{
    if (!Tracing.test_and_set()) {
        if (gettid() != MainThread) {
            Holding = true;
            tgkill(getpid(), MainThread, HoldSignal);
        }
        WriteTrace(signal);
    }
    // The crash goes on as before: to the handler that was there (a
    // sanitizer's), or to the default, the end by this signal.
    for (std::size_t i = 0; i < CrashSignals.size(); ++i) {
        if (CrashSignals[i] != signal)
            continue;
        sigaction(signal, &Previous[i], nullptr);
        if (Previous[i].sa_flags & SA_SIGINFO) {
            if (Previous[i].sa_sigaction) {
                Previous[i].sa_sigaction(signal, info, context);
                return;
            }
        } else if (Previous[i].sa_handler != SIG_DFL && Previous[i].sa_handler != SIG_IGN) {
            Previous[i].sa_handler(signal);
            return;
        }
    }
    // Sent, not caused by an instruction that would fault again on return.
    raise(signal);
}

} // namespace

void TraceCrashesWhenAsked()
{
    const char *folder = std::getenv("PIKKUMERKKI_CRASH_TRACE");
    if (!folder || !*folder || std::strlen(folder) >= sizeof Folder)
        return;
    std::strcpy(Folder, folder);
    // backtrace() loads the unwinder on its first call: done here, not in a crash.
    void *frame[1];
    backtrace(frame, 1);
    stack_t stack {};
    stack.ss_sp = AlternateStack;
    stack.ss_size = sizeof AlternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action
    {
    };
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < CrashSignals.size(); ++i)
        sigaction(CrashSignals[i], &action, &Previous[i]);
    MainThread = gettid();
    struct sigaction hold
    {
    };
    hold.sa_handler = Hold;
    sigemptyset(&hold.sa_mask);
    sigaction(HoldSignal, &hold, nullptr);
}

} // namespace session
