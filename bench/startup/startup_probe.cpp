// startup_probe: how long a program takes to show and paint its first window.
//
//     startup_probe [--timeout SECONDS] [--settle MILLISECONDS] -- PROGRAM [ARGUMENT...]
//
// The probe is an X client of the display in DISPLAY. It watches the root
// window's substructure (CreateNotify, ConfigureNotify, MapNotify) and,
// through the DAMAGE extension, all drawing on the screen, then forks and
// execs the program. The first top-level window (not override-redirect) that is mapped
// is the program's window. Times are taken from a monotonic clock as each
// event arrives, counted from just before the fork:
//
//     create_ms   the window was created
//     map_ms      the window was mapped
//     paint_ms    the first drawing into the window (or its children) after the map
//     full_ms     the drawing first covered the whole window
//
// A window with a background (not None) is painted by the X server itself as
// it is mapped: then paint_ms is that, right after map_ms. Qt and GTK windows
// have none, so their first damage is their own first paint.
//
// Once the window is fully painted (or half a second after its first paint, if
// it never is), and after --settle more milliseconds (default 0), the probe
// reads what the window's process holds (its _NET_WM_PID, else the child):
//
//     cpu_ms             processor time of all its threads so far
//     rss_kib            resident memory (/proc/PID/smaps_rollup)
//     private_kib        private clean + dirty: pages that no other process maps
//     private_dirty_kib  of those, the ones it wrote (heap, stacks, relocated
//                        data); the clean part shrinks when other processes map
//                        the same libraries
//     pss_kib            proportional share
//
// Then it ends the program's process group (SIGTERM, then SIGKILL after two
// seconds) and prints one line of key=value fields, with exec_ms (when the
// exec succeeded) first. It exits 0 with the line, or 1 with a reason on
// stderr when the program failed to start, ended first or showed no painted
// window within --timeout (default 10).
//
// There must be no window manager: with one, the window would be reparented
// and mapped when the manager chooses.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string &message)
{
    std::fprintf(stderr, "startup_probe: %s\n", message.c_str());
    std::exit(1);
}

double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Memory
{
    long rssKib = -1;
    long privateKib = -1;
    long pssKib = -1;
    long privateDirtyKib = -1;
};

// The totals of /proc/PID/smaps_rollup, in KiB.
Memory ReadMemory(pid_t pid)
{
    Memory memory;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long value = 0;
    long privateClean = -1;
    long privateDirty = -1;
    std::string line;
    while (std::getline(rollup, line)) {
        char name[64] = {};
        if (std::sscanf(line.c_str(), "%63[^:]: %ld kB", name, &value) != 2)
            continue;
        const std::string field = name;
        if (field == "Rss")
            memory.rssKib = value;
        else if (field == "Pss")
            memory.pssKib = value;
        else if (field == "Private_Clean")
            privateClean = value;
        else if (field == "Private_Dirty")
            privateDirty = value;
    }
    if (privateClean >= 0 && privateDirty >= 0)
        memory.privateKib = privateClean + privateDirty;
    memory.privateDirtyKib = privateDirty;
    return memory;
}

// The processor time that all the threads of a process have had, in
// milliseconds, from the scheduler's own count in nanoseconds.
double CpuMilliseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double nanoseconds = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double running = 0;
        if (schedstat >> running)
            nanoseconds += running;
    }
    return nanoseconds / 1e6;
}

struct Options
{
    double timeoutSeconds = 10;
    double settleMilliseconds = 0;
    char **program = nullptr;
};

Options ParseOptions(int argc, char **argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if ((argument == "--timeout" || argument == "--settle") && i + 1 < argc) {
            char *end = nullptr;
            const double value = std::strtod(argv[++i], &end);
            if (*end != '\0' || value < 0)
                Die("not a number: " + std::string(argv[i]));
            (argument == "--timeout" ? options.timeoutSeconds : options.settleMilliseconds) = value;
            continue;
        }
        Die("usage: startup_probe [--timeout SECONDS] [--settle MILLISECONDS] -- PROGRAM "
            "[ARGUMENT...]");
    }
    if (i >= argc)
        Die("no program given");
    options.program = argv + i;
    return options;
}

// Forks and execs the program in a process group of its own. The returned
// pipe closes when the exec succeeds and carries errno when it fails.
pid_t Launch(char **program, int connectionFd, int &execPipe)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        Die(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0)
        Die(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        close(fds[0]);
        close(connectionFd);
        setpgid(0, 0);
        execvp(program[0], program);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(fds[1], &error, sizeof error);
        _exit(127);
    }
    setpgid(pid, pid); // also here, so that the group exists whichever runs first
    close(fds[1]);
    execPipe = fds[0];
    return pid;
}

void EndProgram(pid_t pid)
{
    kill(-pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL); // anything it started
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The process that owns a window, by its _NET_WM_PID; 0 if it does not say.
pid_t WindowPid(xcb_connection_t *connection, xcb_window_t window)
{
    const char name[] = "_NET_WM_PID";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return 0;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!property || xcb_get_property_value_length(property.get()) != 4)
        return 0;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(property.get()), sizeof value);
    return pid_t(value);
}

// A rectangle of the screen, in the root window's coordinates.
struct Area
{
    int left = 0;
    int top = 0;
    int right = 0; // one past
    int bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    Area intersected(const Area &other) const
    {
        return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    }
    Area united(const Area &other) const // the bounding box of both
    {
        if (empty())
            return other;
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }
    bool contains(const Area &other) const
    {
        return left <= other.left && top <= other.top && right >= other.right
            && bottom >= other.bottom;
    }
};

// The inside of a window whose outer corner is at x, y.
Area WindowArea(int x, int y, int width, int height, int border)
{
    return {x + border, y + border, x + border + width, y + border + height};
}

struct TopLevel
{
    Clock::time_point created;
    bool overrideRedirect = false;
    Area area;
};

} // namespace

int main(int argc, char **argv)
{
    const Options options = ParseOptions(argc, argv);

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        Die("cannot connect to the X display in DISPLAY");
    const xcb_setup_t *setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present)
        Die("the X server has no DAMAGE extension");
    std::free(xcb_damage_query_version_reply(
        connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const std::uint8_t damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;

    // Drawing into any window shows as damage to the root window, in its
    // coordinates: a window's children and all (a program may draw only into
    // child windows of its top-level window). Every rectangle is reported.
    xcb_damage_create(connection, xcb_generate_id(connection), root,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t *error = xcb_request_check(
        connection,
        xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &rootEvents));
    if (error)
        Die("cannot watch the root window");

    const int connectionFd = xcb_get_file_descriptor(connection);
    int execPipe = -1;
    const Clock::time_point start = Clock::now();
    const pid_t pid = Launch(options.program, connectionFd, execPipe);
    const Clock::time_point deadline = start
        + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.timeoutSeconds));

    std::map<xcb_window_t, TopLevel> topLevels;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::optional<Clock::time_point> created, mapped, painted, fullyPainted;
    std::optional<Clock::time_point> execDone;
    Area paintedArea; // the bounding box of what has been drawn into the window

    while (!fullyPainted) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            EndProgram(pid);
            Die(std::string(!mapped ? "no window was mapped" : "the window was never painted")
                + " within the time-out");
        }
        if (painted && now - *painted > std::chrono::milliseconds(500))
            break; // painted, though never all of it at once
        pollfd fds[2] = {{connectionFd, POLLIN, 0}, {execPipe, POLLIN, 0}};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const int ready = poll(fds, execPipe >= 0 ? 2 : 1, int(wait.count()) + 1);
        const Clock::time_point arrived = Clock::now();
        if (ready < 0 && errno != EINTR)
            Die(std::string("poll: ") + std::strerror(errno));
        if (execPipe >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            int childError = 0;
            if (read(execPipe, &childError, sizeof childError) == ssize_t(sizeof childError)) {
                waitpid(pid, nullptr, 0);
                Die(std::string("cannot run ") + options.program[0] + ": "
                    + std::strerror(childError));
            }
            close(execPipe);
            execPipe = -1;
            execDone = arrived;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (create->parent == root)
                    topLevels[create->window] = {arrived, bool(create->override_redirect),
                                                 WindowArea(create->x, create->y, create->width,
                                                            create->height, create->border_width)};
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                const auto known = topLevels.find(configure->window);
                if (configure->event == root && known != topLevels.end())
                    known->second.area = WindowArea(configure->x, configure->y, configure->width,
                                                    configure->height, configure->border_width);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                const auto known = topLevels.find(map->window);
                if (!mapped && map->event == root && known != topLevels.end()
                    && !known->second.overrideRedirect && !map->override_redirect) {
                    window = map->window;
                    created = known->second.created;
                    mapped = arrived;
                }
            } else if (type == damageNotify && mapped) {
                // Only drawing after the map counts, and only where the window is;
                // events are in the server's order, so none of it is missed.
                const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                const Area &whole = topLevels[window].area;
                const Area drawn
                    = Area {notify->area.x, notify->area.y, notify->area.x + notify->area.width,
                            notify->area.y + notify->area.height}
                          .intersected(whole);
                if (!drawn.empty()) {
                    if (!painted)
                        painted = arrived;
                    paintedArea = paintedArea.united(drawn);
                    if (paintedArea.contains(whole))
                        fullyPainted = arrived;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            Die("lost the X connection");
        if (!mapped && waitpid(pid, nullptr, WNOHANG) == pid)
            Die(std::string(options.program[0]) + " ended before it showed a window");
    }

    if (options.settleMilliseconds > 0)
        std::this_thread::sleep_for(
            std::chrono::duration<double, std::milli>(options.settleMilliseconds));
    pid_t owner = WindowPid(connection, window);
    if (owner <= 0)
        owner = pid;
    const Memory memory = ReadMemory(owner);
    const double cpu = CpuMilliseconds(owner);
    EndProgram(pid);
    xcb_disconnect(connection);

    char full[32] = "none";
    if (fullyPainted)
        std::snprintf(full, sizeof full, "%.3f", MillisecondsBetween(start, *fullyPainted));
    std::printf(
        "exec_ms=%.3f create_ms=%.3f map_ms=%.3f paint_ms=%.3f full_ms=%s cpu_ms=%.3f rss_kib=%ld "
        "private_kib=%ld private_dirty_kib=%ld pss_kib=%ld window=0x%x own_window=%d\n",
        execDone ? MillisecondsBetween(start, *execDone) : -1.0,
        MillisecondsBetween(start, *created), MillisecondsBetween(start, *mapped),
        MillisecondsBetween(start, *painted), full, cpu, memory.rssKib, memory.privateKib,
        memory.privateDirtyKib, memory.pssKib, unsigned(window), owner == pid ? 1 : 0);
    return 0;
}
