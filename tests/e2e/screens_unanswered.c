/* Preloaded into the program by the display loss test: the X server is
 * killed just as Qt has learnt the screen's monitors and before it asks
 * about them, the moment at which Qt 6.4 takes replies for granted. The
 * server's process id comes in SCREENS_UNANSWERED_SERVER. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void *(*Reply)(void *connection, unsigned int cookie, void **error);

void *xcb_randr_get_monitors_reply(void *connection, unsigned int cookie, void **error)
{
    static Reply real;
    if (!real) {
        /* Qt's platform plugin loaded the library on its own (RTLD_LOCAL),
         * out of RTLD_NEXT's reach: ask it by name. */
        void *randr = dlopen("libxcb-randr.so.0", RTLD_LAZY | RTLD_NOLOAD);
        void *found = randr ? dlsym(randr, "xcb_randr_get_monitors_reply") : NULL;
        if (!found)
            abort();
        memcpy(&real, &found, sizeof real); /* POSIX's way from an object to a function */
    }
    void *reply = real(connection, cookie, error);
    const char *server = getenv("SCREENS_UNANSWERED_SERVER");
    if (server && *server) {
        kill(-(pid_t)atoi(server), SIGKILL); /* the server and its group */
        const struct timespec gone = {0, 300 * 1000 * 1000};
        nanosleep(&gone, NULL);
    }
    return reply;
}
