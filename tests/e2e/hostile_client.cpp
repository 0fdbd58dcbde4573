// hostile_client: an X client that gives text the way a careless or hostile
// program might, for tests of a program that takes text from others.
//
//     hostile_client owner SELECTION HOW [FILE]
//         Owns SELECTION (CLIPBOARD or PRIMARY) and answers its requests HOW.
//         Writes "ready" on a line once it owns it.
//     hostile_client drag WINDOW X Y HOW [FILE]
//         Drags the text onto WINDOW, at X Y on the screen, as a drag and
//         drop source (XDND 5): enters, moves over it a few times, drops,
//         and serves its XdndSelection HOW. Writes "entered", "dropped",
//         then how the drop ended: "finished accepted=A action=NAME", or
//         "no finished" when none came within 20 s; and "requests N": how
//         many times its data was asked for before the drop.
//     hostile_client watch WINDOW
//         Writes "paint MS" (a monotonic clock, milliseconds) each time the
//         X server reports drawing in WINDOW, until it is ended.
//
// HOW, for the text (the file's content, UTF-8):
//     answer        at once: in one property, or INCR in pieces of 64 KiB
//                   when larger than 256 KiB
//     never         nothing is ever answered, not even which types it offers
//     slow:S        every answer S seconds late
//     trickle       INCR announcing the size, then a byte of it every 200 ms,
//                   round and round, for ever
//     lie:BYTES     INCR announcing BYTES, then the text as it is
//     dies          INCR: its first piece, then the program ends
//     targets:N     text/plain;charset=utf-8 first, then N types of its own
//                   (no UTF8_STRING)
//     html          text/html only;  image  image/png only;  uris  text/uri-list only

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_connection_t *c;
xcb_window_t root;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

xcb_atom_t Atom(const std::string &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, false, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string &why)
{
    std::fprintf(stderr, "hostile_client: %s\n", why.c_str());
    std::exit(2);
}

struct How
{
    std::string kind = "answer";
    double seconds = 0;
    long long number = 0;
};

How ParseHow(const std::string &text)
{
    How how;
    const std::size_t colon = text.find(':');
    how.kind = text.substr(0, colon);
    if (colon != std::string::npos) {
        how.seconds = std::atof(text.c_str() + colon + 1);
        how.number = std::atoll(text.c_str() + colon + 1);
    }
    return how;
}

// An INCR transfer under way to one requestor.
struct Incremental
{
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::size_t sent = 0;
    long long nextAt = 0; // a trickle's next byte
    bool waitingForDelete = true;
    bool done = false;
};

// A request waiting for its late answer.
struct Late
{
    long long at;
    xcb_selection_request_event_t request;
};

class Owner
{
public:
    Owner(xcb_atom_t selection, How how, std::string text)
        : m_selection(selection)
        , m_how(how)
        , m_text(std::move(text))
    {
        m_window = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        m_targets = Atom("TARGETS");
        m_incr = Atom("INCR");
        m_utf8 = Atom("UTF8_STRING");
        if (m_how.kind == "html")
            m_offered = {Atom("text/html")};
        else if (m_how.kind == "image")
            m_offered = {Atom("image/png")};
        else if (m_how.kind == "uris")
            m_offered = {Atom("text/uri-list")};
        else if (m_how.kind == "targets")
            m_offered = {Atom("text/plain;charset=utf-8")};
        else
            m_offered = {m_utf8};
        if (m_how.kind == "targets") {
            // Interned in one go: all the requests first, then the replies.
            std::vector<xcb_intern_atom_cookie_t> cookies;
            for (long long i = 0; i < m_how.number; ++i) {
                const std::string name = "x-hostile/type-" + std::to_string(i);
                cookies.push_back(xcb_intern_atom(c, false, uint16_t(name.size()), name.c_str()));
            }
            for (const xcb_intern_atom_cookie_t cookie : cookies) {
                xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
                if (reply)
                    m_offered.push_back(reply->atom);
                std::free(reply);
            }
        }
    }

    xcb_window_t window() const { return m_window; }

    // The X server's time now, as a property change on the owner's window tells it.
    xcb_timestamp_t serverTime()
    {
        const xcb_atom_t stamp = Atom("_HOSTILE_CLIENT_TIME");
        xcb_change_property(c, XCB_PROP_MODE_APPEND, m_window, stamp, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(c);
        while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
            const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
            const bool ours = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY
                && change->window == m_window && change->atom == stamp;
            const xcb_timestamp_t time = change->time;
            std::free(event);
            if (ours)
                return time;
        }
        Fail("the X connection broke");
    }
    const std::vector<xcb_atom_t> &offered() const { return m_offered; }
    int requests() const { return m_requests; }

    void own(xcb_timestamp_t time)
    {
        xcb_set_selection_owner(c, m_window, m_selection, time);
        xcb_flush(c);
    }

    // A request from a program that wants the text.
    void request(const xcb_selection_request_event_t &event)
    {
        ++m_requests;
        if (m_how.kind == "never")
            return;
        if (m_how.kind == "slow") {
            m_late.push_back({NowMs() + (long long)(m_how.seconds * 1000), event});
            return;
        }
        answer(event);
    }

    void propertyChanged(const xcb_property_notify_event_t &event)
    {
        if (event.state != XCB_PROPERTY_DELETE)
            return;
        for (Incremental &incr : m_incrs) {
            if (incr.requestor == event.window && incr.property == event.atom && !incr.done) {
                incr.waitingForDelete = false;
                if (m_how.kind != "trickle")
                    nextPiece(incr);
            }
        }
    }

    // What is due by now; the milliseconds until the next thing due, or -1.
    int due()
    {
        const long long now = NowMs();
        for (auto late = m_late.begin(); late != m_late.end();) {
            if (late->at <= now) {
                const xcb_selection_request_event_t request = late->request;
                late = m_late.erase(late);
                answer(request);
            } else {
                ++late;
            }
        }
        long long next = -1;
        for (Incremental &incr : m_incrs) {
            if (m_how.kind != "trickle" || incr.done || incr.waitingForDelete)
                continue;
            if (incr.nextAt <= now) {
                nextPiece(incr);
                incr.nextAt = now + 200;
            }
            next = next < 0 ? incr.nextAt : std::min(next, incr.nextAt);
        }
        for (const Late &late : m_late)
            next = next < 0 ? late.at : std::min(next, late.at);
        return next < 0 ? -1 : int(std::max<long long>(0, next - now));
    }

private:
    void notify(const xcb_selection_request_event_t &event, xcb_atom_t property)
    {
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = event.time;
        notify.requestor = event.requestor;
        notify.selection = event.selection;
        notify.target = event.target;
        notify.property = property;
        xcb_send_event(c, false, event.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(c);
    }

    void answer(const xcb_selection_request_event_t &event)
    {
        const xcb_atom_t property = event.property == XCB_NONE ? event.target : event.property;
        if (event.target == m_targets) {
            std::vector<xcb_atom_t> targets {m_targets};
            targets.insert(targets.end(), m_offered.begin(), m_offered.end());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, event.requestor, property, XCB_ATOM_ATOM,
                                32, uint32_t(targets.size()), targets.data());
            notify(event, property);
            return;
        }
        if (std::find(m_offered.begin(), m_offered.end(), event.target) == m_offered.end()) {
            notify(event, XCB_NONE);
            return;
        }
        const bool incremental = m_how.kind == "trickle" || m_how.kind == "lie"
            || m_how.kind == "dies" || m_text.size() > (256 << 10);
        if (!incremental) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, event.requestor, property, event.target,
                                8, uint32_t(m_text.size()), m_text.data());
            notify(event, property);
            return;
        }
        const uint32_t announced
            = m_how.kind == "lie" ? uint32_t(m_how.number) : uint32_t(m_text.size());
        const uint32_t watched = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, event.requestor, XCB_CW_EVENT_MASK, &watched);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, event.requestor, property, m_incr, 32, 1,
                            &announced);
        m_incrs.push_back({event.requestor, property, event.target, 0, NowMs() + 200});
        notify(event, property);
    }

    void nextPiece(Incremental &incr)
    {
        if (incr.waitingForDelete)
            return;
        std::size_t size = std::min<std::size_t>(64 << 10, m_text.size() - incr.sent);
        if (m_how.kind == "trickle") {
            // A byte of the text at a time, round and round: it never ends.
            const char byte = m_text.empty() ? 'x' : m_text[incr.sent % m_text.size()];
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, incr.requestor, incr.property, incr.type,
                                8, 1, &byte);
            xcb_flush(c);
            ++incr.sent;
            incr.waitingForDelete = true;
            return;
        }
        if (m_how.kind == "dies" && incr.sent > 0) {
            Say("died");
            std::exit(0); // its windows go with it
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, incr.requestor, incr.property, incr.type, 8,
                            uint32_t(size), m_text.data() + incr.sent);
        xcb_flush(c);
        incr.sent += size;
        incr.waitingForDelete = true;
        if (size == 0)
            incr.done = true;
    }

    xcb_atom_t m_selection;
    How m_how;
    std::string m_text;
    xcb_window_t m_window;
    xcb_atom_t m_targets, m_incr, m_utf8;
    std::vector<xcb_atom_t> m_offered;
    std::vector<Incremental> m_incrs;
    std::vector<Late> m_late;
    int m_requests = 0;
};

// Runs the owner's side until `until` says to stop (or for ever).
template<typename Until> void Serve(Owner &owner, Until until, int idleMs = -1)
{
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            switch (event->response_type & ~0x80) {
            case XCB_SELECTION_REQUEST:
                owner.request(*reinterpret_cast<xcb_selection_request_event_t *>(event));
                break;
            case XCB_PROPERTY_NOTIFY:
                owner.propertyChanged(*reinterpret_cast<xcb_property_notify_event_t *>(event));
                break;
            default:
                if (until(event)) {
                    std::free(event);
                    return;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            Fail("the X connection broke");
        int wait = owner.due();
        if (idleMs >= 0 && (wait < 0 || wait > idleMs))
            wait = idleMs;
        pollfd fd {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, wait);
        if (until(nullptr))
            return;
    }
}

std::string ReadFile(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        Fail(std::string("cannot read ") + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int RunOwner(int argc, char **argv)
{
    if (argc < 4)
        Fail("owner SELECTION HOW [FILE]");
    const std::string name = argv[2];
    const xcb_atom_t selection = name == "PRIMARY" ? xcb_atom_t(XCB_ATOM_PRIMARY) : Atom(name);
    Owner owner(selection, ParseHow(argv[3]), argc > 4 ? ReadFile(argv[4]) : "teksti");
    owner.own(owner.serverTime());
    Say("ready");
    Serve(owner, [](xcb_generic_event_t *) { return false; });
    return 0;
}

void SendMessage(xcb_window_t to, xcb_atom_t type, std::vector<uint32_t> data)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(c, false, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

int RunDrag(int argc, char **argv)
{
    if (argc < 6)
        Fail("drag WINDOW X Y HOW [FILE]");
    const xcb_window_t target = xcb_window_t(std::strtoul(argv[2], nullptr, 0));
    const int x = std::atoi(argv[3]);
    const int y = std::atoi(argv[4]);
    Owner owner(Atom("XdndSelection"), ParseHow(argv[5]), argc > 6 ? ReadFile(argv[6]) : "teksti");
    const xcb_atom_t enter = Atom("XdndEnter"), position = Atom("XdndPosition"),
                     status = Atom("XdndStatus"), drop = Atom("XdndDrop"),
                     finished = Atom("XdndFinished"), copy = Atom("XdndActionCopy");
    const xcb_window_t source = owner.window();
    const std::vector<xcb_atom_t> &types = owner.offered();
    if (types.size() > 3)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, Atom("XdndTypeList"), XCB_ATOM_ATOM,
                            32, uint32_t(types.size()), types.data());
    const xcb_timestamp_t time = owner.serverTime(); // the drop's data is asked for at this time
    owner.own(time);

    SendMessage(target, enter,
                {source, (5u << 24) | (types.size() > 3 ? 1u : 0u), types.size() > 0 ? types[0] : 0,
                 types.size() > 1 ? types[1] : 0, types.size() > 2 ? types[2] : 0});
    Say("entered");
    // A few moves over the window, each answered with a status before the next.
    for (int move = 0; move < 5; ++move) {
        const uint32_t where = uint32_t((x + move) << 16 | (y & 0xffff));
        SendMessage(target, position, {source, 0, where, time, copy});
        bool answered = false;
        const long long until = NowMs() + 20000;
        Serve(
            owner,
            [&](xcb_generic_event_t *event) {
                if (event && (event->response_type & ~0x80) == XCB_CLIENT_MESSAGE
                    && reinterpret_cast<xcb_client_message_event_t *>(event)->type == status)
                    answered = true;
                return answered || NowMs() > until;
            },
            50);
        if (!answered)
            Fail("no status for a move");
    }
    Say("requests " + std::to_string(owner.requests()));
    SendMessage(target, drop, {source, 0, time});
    Say("dropped");
    std::string end = "no finished";
    const long long until = NowMs() + 20000;
    Serve(
        owner,
        [&](xcb_generic_event_t *event) {
            if (event && (event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
                auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == finished) {
                    std::string action = "none";
                    if (message->data.data32[2] != XCB_NONE) {
                        xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(
                            c, xcb_get_atom_name(c, message->data.data32[2]), nullptr);
                        if (name)
                            action.assign(xcb_get_atom_name_name(name),
                                          std::size_t(xcb_get_atom_name_name_length(name)));
                        std::free(name);
                    }
                    end = "finished accepted=" + std::to_string(message->data.data32[1] & 1)
                        + " action=" + action;
                    return true;
                }
            }
            return NowMs() > until;
        },
        50);
    Say(end);
    return 0;
}

int RunWatch(int argc, char **argv)
{
    if (argc < 3)
        Fail("watch WINDOW");
    const xcb_window_t window = xcb_window_t(std::strtoul(argv[2], nullptr, 0));
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present)
        Fail("no DAMAGE extension");
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_damage_damage_t watched = xcb_generate_id(c);
    xcb_damage_create(c, watched, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(c);
    Say("watching");
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        if ((event->response_type & ~0x80) == damage->first_event + XCB_DAMAGE_NOTIFY) {
            Say("paint " + std::to_string(NowMs()));
            xcb_damage_subtract(c, watched, XCB_NONE, XCB_NONE);
            xcb_flush(c);
        }
        std::free(event);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int screen = 0;
    c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c))
        Fail("cannot connect to the X server");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&screens);
    root = screens.data->root;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "owner")
        return RunOwner(argc, argv);
    if (command == "drag")
        return RunDrag(argc, argv);
    if (command == "watch")
        return RunWatch(argc, argv);
    Fail("owner, drag or watch");
}
