/* Preloaded into the program by the display loss test: the X server (its
 * process group's id in SERVER_KILLED_SERVER) is killed at one moment of
 * Qt's start-up, SERVER_KILLED_AT:
 *   connect   just before Qt connects to it (the program has looked for it);
 *   monitors  just as Qt has learnt the screen's monitors and before it asks
 *             about them, where Qt 6.4 takes replies for granted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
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

static void KillAt(const char *moment)
{
    const char *at = getenv("SERVER_KILLED_AT");
    const char *server = getenv("SERVER_KILLED_SERVER");
    if (!at || strcmp(at, moment) != 0 || !server || !*server)
        return;
    kill(-(pid_t)atoi(server), SIGKILL);
    const struct timespec gone = {0, 300 * 1000 * 1000};
    nanosleep(&gone, NULL);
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
    return reply;
}
