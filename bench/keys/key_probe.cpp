// key_probe: how long a key takes to change the pixels of a window, from
// outside, on two displays in turns.
//
//     key_probe [--keys N] [--gap MILLISECONDS] DISPLAY_FIRST DISPLAY_SECOND
//
// On each display the active window (_NET_ACTIVE_WINDOW) is the one
// measured. The probe presses keys there through XTEST, as a keyboard does,
// alternately a letter (a) and BackSpace, so that the text keeps its size,
// first on one display, then on the other, N times each (200 unless told).
// A key's time runs from just before its press is sent to the first
// drawing into the window after it that the X server reports (DAMAGE),
// taken from a monotonic clock as the event arrives; the key is released
// then, and the next key waits until the window has drawn nothing for the
// gap (30 ms unless told), so that nothing of one key falls into the next.
//
// It prints the mean and the median of each display's keys in ms and their
// ratio, the second over the first, as key=value fields on one line, and
// exits 1 with a reason when a display or its window cannot be used, or a
// key draws nothing within a second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string &why)
{
    std::fprintf(stderr, "key_probe: %s\n", why.c_str());
    std::exit(1);
}

double Ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Display
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;
    std::uint8_t damageNotify = 0;
    xcb_keycode_t letter = 0;
    xcb_keycode_t backspace = 0;
    std::vector<double> keys;
};

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

xcb_keycode_t KeycodeOf(xcb_connection_t *connection, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)),
        nullptr);
    if (!mapping)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t found = 0;
    for (int code = 0; code < count && !found; ++code)
        if (symbols[code * mapping->keysyms_per_keycode] == keysym)
            found = xcb_keycode_t(setup->min_keycode + code);
    std::free(mapping);
    return found;
}

Display Open(const char *name)
{
    Display display;
    int screen = 0;
    display.connection = xcb_connect(name, &screen);
    if (xcb_connection_has_error(display.connection))
        Die(std::string("cannot connect to display ") + name);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection));
    for (int i = 0; i < screen && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    display.root = screens.data->root;

    const xcb_atom_t active = Atom(display.connection, "_NET_ACTIVE_WINDOW");
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        display.connection,
        xcb_get_property(display.connection, 0, display.root, active, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    if (property && xcb_get_property_value_length(property) == 4)
        display.window = *static_cast<xcb_window_t *>(xcb_get_property_value(property));
    std::free(property);
    if (!display.window)
        Die(std::string("no active window on display ") + name);

    const xcb_query_extension_reply_t *damage
        = xcb_get_extension_data(display.connection, &xcb_damage_id);
    const xcb_query_extension_reply_t *test
        = xcb_get_extension_data(display.connection, &xcb_test_id);
    if (!damage || !damage->present || !test || !test->present)
        Die(std::string("display ") + name + " has no DAMAGE or no XTEST");
    std::free(xcb_damage_query_version_reply(display.connection,
                                             xcb_damage_query_version(display.connection,
                                                                      XCB_DAMAGE_MAJOR_VERSION,
                                                                      XCB_DAMAGE_MINOR_VERSION),
                                             nullptr));
    display.damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;
    xcb_damage_create(display.connection, xcb_generate_id(display.connection), display.window,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    display.letter = KeycodeOf(display.connection, 'a');
    display.backspace = KeycodeOf(display.connection, 0xff08); // XK_BackSpace
    if (!display.letter || !display.backspace)
        Die(std::string("no keys for a and BackSpace on display ") + name);
    xcb_flush(display.connection);
    return display;
}

// Waits for drawing into the window; false when none came before `until`.
bool Drawn(Display &display, Clock::time_point until)
{
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(display.connection)) {
            const bool drawn = (event->response_type & 0x7f) == display.damageNotify;
            std::free(event);
            if (drawn)
                return true;
        }
        if (xcb_connection_has_error(display.connection))
            Die("a display went away");
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait {xcb_get_file_descriptor(display.connection), POLLIN, 0};
        poll(&wait, 1, int(left.count()));
    }
}

void Key(Display &display, xcb_keycode_t key, std::uint8_t type)
{
    xcb_test_fake_input(display.connection, type, key, XCB_CURRENT_TIME, display.root, 0, 0, 0);
    xcb_flush(display.connection);
}

void Press(Display &display, bool letter, int gapMs)
{
    const xcb_keycode_t key = letter ? display.letter : display.backspace;
    // Nothing drawn before the press may count.
    while (Drawn(display, Clock::now() + std::chrono::milliseconds(gapMs))) { }
    const Clock::time_point pressed = Clock::now();
    Key(display, key, XCB_KEY_PRESS);
    if (!Drawn(display, pressed + std::chrono::seconds(1)))
        Die("a key drew nothing within a second");
    display.keys.push_back(Ms(Clock::now() - pressed));
    Key(display, key, XCB_KEY_RELEASE);
}

double Mean(const std::vector<double> &samples)
{
    double sum = 0;
    for (const double sample : samples)
        sum += sample;
    return samples.empty() ? 0 : sum / double(samples.size());
}

double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(samples.size() / 2),
                     samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int keys = 200;
    int gapMs = 30;
    std::vector<const char *> displays;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--keys" && i + 1 < argc)
            keys = std::atoi(argv[++i]);
        else if (argument == "--gap" && i + 1 < argc)
            gapMs = std::atoi(argv[++i]);
        else
            displays.push_back(argv[i]);
    }
    if (displays.size() != 2 || keys < 2)
        Die("usage: key_probe [--keys N] [--gap MILLISECONDS] DISPLAY_FIRST DISPLAY_SECOND");
    Display first = Open(displays[0]);
    Display second = Open(displays[1]);
    for (int key = 0; key < keys; ++key) {
        const bool letter = key % 2 == 0;
        Press(first, letter, gapMs);
        Press(second, letter, gapMs);
    }
    const double firstMean = Mean(first.keys);
    const double secondMean = Mean(second.keys);
    const double firstMedian = Median(first.keys);
    const double secondMedian = Median(second.keys);
    std::printf("keys=%d first_mean_ms=%.3f first_median_ms=%.3f second_mean_ms=%.3f "
                "second_median_ms=%.3f ratio=%.3f median_ratio=%.3f\n",
                keys, firstMean, firstMedian, secondMean, secondMedian,
                firstMean > 0 ? secondMean / firstMean : 0,
                firstMedian > 0 ? secondMedian / firstMedian : 0);
    xcb_disconnect(first.connection);
    xcb_disconnect(second.connection);
    return 0;
}
