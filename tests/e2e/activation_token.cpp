// Asks the Wayland compositor for an activation token, as an application
// launcher does before it starts a program, and prints it: the program finds
// it in XDG_ACTIVATION_TOKEN and may use it to bring a window forward.
//
//     activation_token [APP_ID]

#include "xdg-activation-v1-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <wayland-client.h>

namespace {

// Stays null until Global has seen the interface announced, which is how main tells that the
// compositor lacks it.
xdg_activation_v1 *activation = nullptr;

// Called once for each global the compositor announces, while main waits in its roundtrip; all but
// the activation interface are passed over.
void Global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Does nothing, but must exist: libwayland aborts on an event whose listener entry is null.
void GlobalRemove(void *, wl_registry *, uint32_t) { }

const wl_registry_listener RegistryListener = {Global, GlobalRemove};

// data is main's token string. The text is copied because libwayland frees the event's arguments
// after the callback.
void Done(void *data, xdg_activation_token_v1 *, const char *token)
{
    *static_cast<std::string *>(data) = token;
}

const xdg_activation_token_v1_listener TokenListener = {Done};

} // namespace

int main(int argc, char *argv[])
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "activation_token: no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    // Blocks until the compositor has handled the registry request, so Global has run for every
    // global it offers before activation is tested.
    wl_display_roundtrip(display);
    if (!activation) {
        std::fprintf(stderr, "activation_token: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    std::string token;
    xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &TokenListener, &token);
    if (argc > 1)
        xdg_activation_token_v1_set_app_id(request, argv[1]);
    // The app id has to be set before this, as the commit is what asks for the token.
    xdg_activation_token_v1_commit(request);
    // Each dispatch sends what is queued, the commit included, and waits for events; -1 means the
    // connection failed.
    while (token.empty() && wl_display_dispatch(display) != -1) { }
    if (token.empty()) {
        std::fprintf(stderr, "activation_token: the compositor gave no token\n");
        return 1;
    }
    std::printf("%s\n", token.c_str());
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
