/* Preloaded into the program by the display loss test: the X server (its
 * process group's id in SERVER_KILLED_SERVER) is killed at one moment of
 * Qt's start-up, SERVER_KILLED_AT:
 *   connect   just before Qt connects to it (the program has looked for it);
 *   monitors  just as Qt has learnt the screen's monitors and before it asks
 *             about them, where Qt 6.4 takes replies for granted;
 *   monitors-unevenly  at the same moment, but Qt's own connection ends
 *             first and the server 300 ms later, as a dying server's sockets
 *             close one by one and the process that had the first may run
 *             before the rest are closed;
 *   monitors-writing  at the same moment, Qt's next write to the server
 *             meets the end: the server goes after Qt has looked whether
 *             the connection is still there and before it writes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

static void *Real(const char *library, const char *name)
{
    /* Qt's platform plugin loaded the library on its own (RTLD_LOCAL), out
     * of RTLD_NEXT's reach: ask it by name. */
    void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    void *found = handle ? dlsym(handle, name) : NULL;
    if (!found)
        abort();
    return found;
}

static const struct timespec Moment = {0, 300 * 1000 * 1000};

static int At(const char *moment)
{
    const char *at = getenv("SERVER_KILLED_AT");
    const char *server = getenv("SERVER_KILLED_SERVER");
    return at && strcmp(at, moment) == 0 && server && *server;
}

static void KillServer(void)
{
    kill(-(pid_t)atoi(getenv("SERVER_KILLED_SERVER")), SIGKILL);
}

static void KillAt(const char *moment)
{
    if (!At(moment))
        return;
    KillServer();
    nanosleep(&Moment, NULL);
}

static void *KillServerLater(void *unused)
{
    (void)unused;
    nanosleep(&Moment, NULL);
    KillServer();
    return NULL;
}

typedef int (*Descriptor)(void *connection);

static int DescriptorOf(void *connection)
{
    Descriptor descriptor;
    void *found = Real("libxcb.so.1", "xcb_get_file_descriptor");
    memcpy(&descriptor, &found, sizeof descriptor);
    return descriptor(connection);
}

/* Qt's connection ends now, and the server a moment later. */
static void EndUnevenlyAt(const char *moment, void *connection)
{
    if (!At(moment))
        return;
    pthread_t killer;
    if (pthread_create(&killer, NULL, KillServerLater, NULL) != 0)
        abort();
    pthread_detach(killer);
    shutdown(DescriptorOf(connection), SHUT_RDWR);
}

/* Qt's connection to the server, once its next write is to meet the end. */
static int EndAtNextWrite = -1;

typedef ssize_t (*Write)(int descriptor, const struct iovec *parts, int count);

ssize_t writev(int descriptor, const struct iovec *parts, int count)
{
    static Write real;
    if (!real) {
        void *found = dlsym(RTLD_NEXT, "writev");
        memcpy(&real, &found, sizeof real);
    }
    if (descriptor >= 0 && descriptor == EndAtNextWrite) {
        EndAtNextWrite = -1;
        KillAt("monitors-writing");
    }
    return real(descriptor, parts, count);
}

typedef void *(*Connect)(const char *display, int *screen);
typedef void *(*Reply)(void *connection, unsigned int cookie, void **error);

void *xcb_connect(const char *display, int *screen)
{
    static Connect real;
    if (!real) {
        void *found = Real("libxcb.so.1", "xcb_connect");
        memcpy(&real, &found, sizeof real); /* POSIX's way from an object to a function */
    }
    KillAt("connect");
    return real(display, screen);
}

void *xcb_randr_get_monitors_reply(void *connection, unsigned int cookie, void **error)
{
    static Reply real;
    if (!real) {
        void *found = Real("libxcb-randr.so.0", "xcb_randr_get_monitors_reply");
        memcpy(&real, &found, sizeof real);
    }
    void *reply = real(connection, cookie, error);
    KillAt("monitors");
    EndUnevenlyAt("monitors-unevenly", connection);
    if (At("monitors-writing"))
        EndAtNextWrite = DescriptorOf(connection);
    return reply;
}
