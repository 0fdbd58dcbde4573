// Text from other programs on X11, by the selection protocol (ICCCM) and
// drag and drop (XDND), on Qt's own connection to the X server.
//
// Qt's own clipboard waits for the other program on the user-interface
// thread, up to five seconds a request, and reserves whatever size an
// incremental (INCR) transfer announces. Here each transfer asks the owner
// once and goes on as its answers arrive, seen by a native event filter: a
// requestor window of its own, the owner's answer in a property of it, an
// INCR transfer taken piece by piece as the owner writes them, its size
// checked against the memory left before anything is taken for it and again
// as it grows. A transfer that has not ended within a few seconds (put off
// while megabytes keep coming), or whose owner's window goes, is given up.
//
// A drop from another program is taken from Qt, which would read its data
// on the drop, waiting, and tell the source it was finished as soon as the
// drop event returned: the drop's text is read here, and the source is told
// whether it was taken (XdndFinished) only once it has come, as the drag and
// drop protocol asks: until then the source keeps it. A leave message of our
// own lets Qt and the widgets end the drag.

#include "x11transfers.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <new>
#include <vector>
#include <xcb/xcb.h>

namespace notebox {

namespace {

enum AtomName {
    ClipboardAtom,
    Targets,
    Utf8String,
    TextAtom,
    TextPlainUtf8,
    TextPlain,
    UriList,
    Incr,
    XdndSelection,
    XdndEnter,
    XdndLeave,
    XdndDrop,
    XdndFinished,
    XdndTypeList,
    XdndActionCopy,
    XdndActionMove,
    XdndActionLink,
    OurProperty,
    AtomCount
};

constexpr const char *AtomNames[AtomCount] = {
    "CLIPBOARD",
    "TARGETS",
    "UTF8_STRING",
    "TEXT",
    "text/plain;charset=utf-8",
    "text/plain",
    "text/uri-list",
    "INCR",
    "XdndSelection",
    "XdndEnter",
    "XdndLeave",
    "XdndDrop",
    "XdndFinished",
    "XdndTypeList",
    "XdndActionCopy",
    "XdndActionMove",
    "XdndActionLink",
    "_PIKKUMERKKI_TEXT",
};

constexpr quint32 ReadUnits = 1 << 18; // 32-bit units of a property read at once: 1 MiB
constexpr qint64 ProgressBytes = 4 << 20; // each 4 MiB that arrive give the transfer more time
constexpr quint32 MostTargets = 1 << 16; // of a list of offered types, looked at
constexpr int TickMs = 100;

template<typename Reply> struct Freed
{
    Reply *reply;
    ~Freed() { std::free(reply); }
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

struct Reading
{
    enum class Stage { Targets, Data, Incr };

    quint64 id = 0;
    Selection selection = Selection::Clipboard;
    xcb_atom_t selectionAtom = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    xcb_window_t window = XCB_NONE; // ours, whose property the owner writes
    xcb_window_t owner = XCB_NONE; // watched for its end
    Stage stage = Stage::Targets;
    std::vector<xcb_atom_t> candidates; // text types still to ask for, best first
    std::vector<xcb_atom_t> tried;
    bool listAsked = false; // the owner was asked which types it offers
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t type = XCB_NONE; // of the text, as the owner wrote it
    QByteArray data;
    qint64 announced = 0;
    qint64 deadline = 0; // on the engine's clock, in ms
    qint64 sinceProgress = 0; // bytes since the deadline was last put off
    Done done; // the text is wanted
    std::function<void(bool)> answer; // only whether text is offered
    // A drop: whom to tell when it has ended.
    xcb_window_t dropSource = XCB_NONE;
    xcb_window_t dropTarget = XCB_NONE;
    xcb_atom_t dropAction = XCB_NONE;
};

class X11Transfers;

// What the asker keeps of a transfer: deleting it abandons the transfer.
class Handle final : public Transfer
{
public:
    Handle(X11Transfers &engine, quint64 id)
        : m_engine(engine)
        , m_id(id)
    { }
    ~Handle() override;

private:
    X11Transfers &m_engine;
    quint64 m_id;
};

class X11Transfers final : public QObject, public Transfers, public QAbstractNativeEventFilter
{
public:
    explicit X11Transfers(xcb_connection_t *connection);
    ~X11Transfers() override;

    std::unique_ptr<Transfer> readText(Selection selection, unsigned long time, Done done) override;
    std::unique_ptr<Transfer> offersText(Selection selection,
                                         std::function<void(bool)> answer) override;
    bool takeDrop(QWidget *box, Qt::DropAction action, std::function<Done()> dropped) override;
    void leaveDrop(QWidget *box) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

    void abandon(quint64 id) { end(id); }

private:
    xcb_atom_t atom(AtomName name) const { return m_atoms[name]; }
    std::vector<xcb_atom_t> textTypes() const;
    // Asks the owner; the reading's id, or 0 if it ended at once.
    quint64 begin(std::unique_ptr<Reading> reading);
    std::unique_ptr<Transfer> handle(quint64 id);
    void convert(Reading &reading, xcb_atom_t target);
    void notified(Reading &reading, const xcb_selection_notify_event_t *event);
    void targetsArrived(Reading &reading, const QByteArray &list);
    void pieceWritten(Reading &reading);
    // Reads the whole property of our window and deletes it; false if it
    // would not fit in memory (the reading is over then).
    bool readProperty(Reading &reading, QByteArray &into, xcb_atom_t *type);
    void tryNext(Reading &reading);
    void arrived(Reading &reading);
    void progressed(Reading &reading, qint64 bytes);
    void finish(quint64 id, Received received);
    std::unique_ptr<Reading> end(quint64 id);
    void tick();
    void dragEntered(const xcb_client_message_event_t *event);
    bool dropped(const xcb_client_message_event_t *event);
    void tellSource(const Reading &reading, bool taken);
    Reading *readingOfWindow(xcb_window_t window);

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_atoms[AtomCount] {};
    std::map<quint64, std::unique_ptr<Reading>> m_readings;
    quint64 m_nextId = 1;
    QTimer m_clock;
    QElapsedTimer m_elapsed;

    // The drag from another program over one of our windows.
    struct Drag
    {
        xcb_window_t source = XCB_NONE;
        xcb_window_t window = XCB_NONE;
        std::vector<xcb_atom_t> types;
        QPointer<QWidget> box; // that would take its drop
        Qt::DropAction action = Qt::IgnoreAction;
        std::function<Done()> dropped;
    };
    Drag m_drag;
};

Handle::~Handle()
{
    m_engine.abandon(m_id);
}

X11Transfers::X11Transfers(xcb_connection_t *connection)
    : m_connection(connection)
{
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i]
            = xcb_intern_atom(connection, false, uint16_t(qstrlen(AtomNames[i])), AtomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        const Freed<xcb_intern_atom_reply_t> reply {
            xcb_intern_atom_reply(connection, cookies[i], nullptr)};
        m_atoms[i] = reply ? reply->atom : XCB_NONE;
    }
    m_elapsed.start();
    m_clock.setInterval(TickMs);
    QObject::connect(&m_clock, &QTimer::timeout, this, [this] { tick(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Transfers::~X11Transfers()
{
    // At the program's end the connection may be gone: nothing is sent.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

// The types text may come as, best first; a list of URIs is text too (its
// files are never read).
std::vector<xcb_atom_t> X11Transfers::textTypes() const
{
    return {atom(Utf8String), atom(TextPlainUtf8), XCB_ATOM_STRING,
            atom(TextAtom),   atom(TextPlain),     atom(UriList)};
}

std::unique_ptr<Transfer> X11Transfers::readText(Selection selection, unsigned long time, Done done)
{
    const QClipboard::Mode mode
        = selection == Selection::Primary ? QClipboard::Selection : QClipboard::Clipboard;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard()) {
        // The program's own text, which Qt holds: nobody to wait for.
        Received received;
        try {
            if (const QMimeData *data = clipboard->mimeData(mode); data && data->hasText())
                received.text = data->text();
            if (!received.text.isEmpty())
                received.outcome = Received::Outcome::Text;
        } catch (const std::bad_alloc &) {
            received = {Received::Outcome::TooLarge, QString(), 0};
        }
        done(std::move(received));
        return nullptr;
    }
    auto reading = std::make_unique<Reading>();
    reading->selection = selection;
    reading->selectionAtom
        = mode == QClipboard::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom(ClipboardAtom);
    reading->time = xcb_timestamp_t(time);
    reading->done = std::move(done);
    // The type every program of today offers is asked for first, as GTK's
    // programs do: one question, where a slow owner is slow once.
    reading->candidates = {atom(Utf8String)};
    return handle(begin(std::move(reading)));
}

std::unique_ptr<Transfer> X11Transfers::handle(quint64 id)
{
    if (id == 0)
        return nullptr;
    return std::make_unique<Handle>(*this, id);
}

std::unique_ptr<Transfer> X11Transfers::offersText(Selection selection,
                                                   std::function<void(bool)> answer)
{
    const QClipboard::Mode mode
        = selection == Selection::Primary ? QClipboard::Selection : QClipboard::Clipboard;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard()) {
        const QMimeData *data = clipboard->mimeData(mode);
        answer(data && data->hasText());
        return nullptr;
    }
    auto reading = std::make_unique<Reading>();
    reading->selection = selection;
    reading->selectionAtom
        = mode == QClipboard::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom(ClipboardAtom);
    reading->answer = std::move(answer);
    reading->listAsked = true;
    reading->stage = Reading::Stage::Targets;
    return handle(begin(std::move(reading)));
}

quint64 X11Transfers::begin(std::unique_ptr<Reading> reading)
{
    const Freed<xcb_get_selection_owner_reply_t> owner {xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, reading->selectionAtom), nullptr)};
    if (!owner || owner->owner == XCB_NONE) {
        if (reading->answer) {
            reading->answer(false);
        } else {
            const bool taken = reading->done({});
            if (reading->dropSource != XCB_NONE)
                tellSource(*reading, taken);
        }
        return 0;
    }
    // Should the owner's window go, the owner has ended: nothing more comes.
    // The events Qt takes from that window (a drag source's) are kept.
    reading->owner = owner->owner;
    const Freed<xcb_get_window_attributes_reply_t> attributes {xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, reading->owner), nullptr)};
    if (attributes) {
        const uint32_t ownerEvents = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(
            xcb_request_check(m_connection,
                              xcb_change_window_attributes_checked(
                                  m_connection, reading->owner, XCB_CW_EVENT_MASK, &ownerEvents)));
    }

    reading->window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, reading->window, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    reading->id = m_nextId++;
    reading->deadline = m_elapsed.elapsed() + TransferSeconds * 1000;
    const quint64 id = reading->id;
    Reading &started = *reading;
    m_readings.emplace(id, std::move(reading));
    if (!m_clock.isActive())
        m_clock.start();
    if (started.answer)
        convert(started, atom(Targets));
    else
        tryNext(started);
    return m_readings.count(id) ? id : 0;
}

void X11Transfers::convert(Reading &reading, xcb_atom_t target)
{
    reading.target = target;
    xcb_convert_selection(m_connection, reading.window, reading.selectionAtom, target,
                          atom(OurProperty), reading.time);
    xcb_flush(m_connection);
}

void X11Transfers::tryNext(Reading &reading)
{
    if (reading.candidates.empty()) {
        if (reading.listAsked || reading.selection == Selection::Drop) {
            finish(reading.id, {});
        } else {
            reading.listAsked = true;
            reading.stage = Reading::Stage::Targets;
            convert(reading, atom(Targets));
        }
        return;
    }
    const xcb_atom_t next = reading.candidates.front();
    reading.candidates.erase(reading.candidates.begin());
    reading.tried.push_back(next);
    reading.stage = Reading::Stage::Data;
    convert(reading, next);
}

bool X11Transfers::readProperty(Reading &reading, QByteArray &into, xcb_atom_t *type)
{
    const xcb_window_t window = reading.window;
    const Freed<xcb_get_property_reply_t> header {
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, false, window, atom(OurProperty),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                               nullptr)};
    if (!header)
        return true;
    *type = header->type;
    const qint64 size = header->bytes_after;
    if (header->type != atom(Incr) && !FitsInMemory(qint64(reading.data.size()) + size)) {
        finish(reading.id, {Received::Outcome::TooLarge, QString(), reading.data.size() + size});
        return false;
    }
    try {
        for (quint32 offset = 0;;) {
            const Freed<xcb_get_property_reply_t> piece {xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, false, window, atom(OurProperty),
                                 XCB_GET_PROPERTY_TYPE_ANY, offset, ReadUnits),
                nullptr)};
            if (!piece)
                break;
            into.append(static_cast<const char *>(xcb_get_property_value(piece.reply)),
                        xcb_get_property_value_length(piece.reply));
            offset += ReadUnits;
            if (piece->bytes_after == 0)
                break;
        }
    } catch (const std::bad_alloc &) {
        into = QByteArray();
        finish(reading.id, {Received::Outcome::TooLarge, QString(), qint64(size)});
        return false;
    }
    // Deleting it tells the owner that it was read (and starts an INCR transfer).
    xcb_delete_property(m_connection, window, atom(OurProperty));
    xcb_flush(m_connection);
    return true;
}

void X11Transfers::notified(Reading &reading, const xcb_selection_notify_event_t *event)
{
    if (event->property == XCB_NONE) {
        if (reading.stage == Reading::Stage::Targets) {
            // An owner that does not list its types: the old one is tried.
            if (reading.answer) {
                finish(reading.id, {});
                return;
            }
            if (std::find(reading.tried.begin(), reading.tried.end(), XCB_ATOM_STRING)
                == reading.tried.end())
                reading.candidates = {XCB_ATOM_STRING};
        }
        tryNext(reading);
        return;
    }
    QByteArray value;
    xcb_atom_t type = XCB_NONE;
    if (!readProperty(reading, value, &type))
        return;
    if (type == atom(Incr)) {
        // The owner gives it in pieces, announcing at least this many bytes.
        reading.announced
            = value.size() >= 4 ? *reinterpret_cast<const quint32 *>(value.data()) : 0;
        if (!FitsInMemory(reading.announced)) {
            finish(reading.id, {Received::Outcome::TooLarge, QString(), reading.announced});
            return;
        }
        reading.stage = Reading::Stage::Incr;
        reading.data.clear();
        return;
    }
    reading.type = type;
    reading.data = std::move(value);
    arrived(reading);
}

void X11Transfers::targetsArrived(Reading &reading, const QByteArray &list)
{
    const auto *offered = reinterpret_cast<const xcb_atom_t *>(list.constData());
    const qsizetype count = std::min<qsizetype>(list.size() / 4, MostTargets);
    reading.candidates.clear();
    for (const xcb_atom_t wanted : textTypes()) {
        if (std::find(offered, offered + count, wanted) != offered + count
            && std::find(reading.tried.begin(), reading.tried.end(), wanted) == reading.tried.end())
            reading.candidates.push_back(wanted);
    }
    if (reading.answer) {
        finish(reading.id,
               reading.candidates.empty() ? Received {}
                                          : Received {Received::Outcome::Text, QString(), 0});
        return;
    }
    tryNext(reading);
}

void X11Transfers::pieceWritten(Reading &reading)
{
    QByteArray piece;
    xcb_atom_t type = XCB_NONE;
    const qint64 before = reading.data.size();
    if (!readProperty(reading, piece, &type))
        return;
    if (piece.isEmpty()) {
        arrived(reading); // an empty piece ends it
        return;
    }
    reading.type = type;
    try {
        reading.data.append(piece);
    } catch (const std::bad_alloc &) {
        finish(reading.id, {Received::Outcome::TooLarge, QString(), before + piece.size()});
        return;
    }
    progressed(reading, piece.size());
}

void X11Transfers::progressed(Reading &reading, qint64 bytes)
{
    reading.sinceProgress += bytes;
    if (reading.sinceProgress >= ProgressBytes) {
        reading.sinceProgress = 0;
        reading.deadline = m_elapsed.elapsed() + TransferSeconds * 1000;
    }
}

void X11Transfers::arrived(Reading &reading)
{
    Received received;
    QByteArray data = std::move(reading.data);
    reading.data = QByteArray();
    if (reading.target == atom(Targets)) {
        targetsArrived(reading, data);
        return;
    }
    if (data.endsWith('\0'))
        data.chop(1);
    const bool latin1 = reading.type == XCB_ATOM_STRING
        || (reading.target == XCB_ATOM_STRING && reading.type != atom(Utf8String))
        || (reading.target == atom(TextAtom) && reading.type != atom(Utf8String));
    try {
        received.text = latin1 ? QString::fromLatin1(data) : QString::fromUtf8(data);
        received.outcome
            = received.text.isEmpty() ? Received::Outcome::NoText : Received::Outcome::Text;
    } catch (const std::bad_alloc &) {
        received = {Received::Outcome::TooLarge, QString(), data.size()};
    }
    received.bytes = data.size();
    data = QByteArray();
    finish(reading.id, std::move(received));
}

std::unique_ptr<Reading> X11Transfers::end(quint64 id)
{
    const auto found = m_readings.find(id);
    if (found == m_readings.end())
        return nullptr;
    std::unique_ptr<Reading> reading = std::move(found->second);
    m_readings.erase(found);
    xcb_destroy_window(m_connection, reading->window);
    xcb_flush(m_connection);
    if (m_readings.empty())
        m_clock.stop();
    return reading;
}

void X11Transfers::finish(quint64 id, Received received)
{
    const std::unique_ptr<Reading> reading = end(id);
    if (!reading)
        return;
    if (reading->answer) {
        reading->answer(received.outcome == Received::Outcome::Text);
        return;
    }
    const bool taken = reading->done(std::move(received));
    if (reading->dropSource != XCB_NONE)
        tellSource(*reading, taken);
}

void X11Transfers::tick()
{
    // An owner whose window is gone has ended, also where its destruction
    // was not heard (Qt stops listening to a drag source's window once the
    // drag has left).
    std::vector<std::pair<quint64, xcb_get_window_attributes_cookie_t>> owners;
    for (const auto &[id, reading] : m_readings)
        owners.emplace_back(id, xcb_get_window_attributes(m_connection, reading->owner));
    std::vector<std::pair<quint64, Received::Outcome>> ended;
    const qint64 now = m_elapsed.elapsed();
    for (const auto &[id, cookie] : owners) {
        xcb_generic_error_t *error = nullptr;
        const Freed<xcb_get_window_attributes_reply_t> alive {
            xcb_get_window_attributes_reply(m_connection, cookie, &error)};
        std::free(error);
        if (!alive)
            ended.emplace_back(id, Received::Outcome::OwnerGone);
        else if (m_readings.at(id)->deadline <= now)
            ended.emplace_back(id, Received::Outcome::TimedOut);
    }
    for (const auto &[id, outcome] : ended)
        finish(id, {outcome, QString(), 0});
}

Reading *X11Transfers::readingOfWindow(xcb_window_t window)
{
    for (const auto &[id, reading] : m_readings) {
        if (reading->window == window)
            return reading.get();
    }
    return nullptr;
}

bool X11Transfers::takeDrop(QWidget *box, Qt::DropAction action, std::function<Done()> dropped)
{
    if (m_drag.source == XCB_NONE || box->window()->winId() != m_drag.window)
        return false;
    m_drag.box = box;
    m_drag.action = action;
    m_drag.dropped = std::move(dropped);
    return true;
}

void X11Transfers::leaveDrop(QWidget *box)
{
    if (m_drag.box == box) {
        m_drag.box = nullptr;
        m_drag.dropped = nullptr;
    }
}

void X11Transfers::dragEntered(const xcb_client_message_event_t *event)
{
    m_drag = {};
    m_drag.source = event->data.data32[0];
    m_drag.window = event->window;
    if (event->data.data32[1] & 1) {
        // More than three types: the source lists them in a property.
        const Freed<xcb_get_property_reply_t> list {xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, false, m_drag.source, atom(XdndTypeList), XCB_ATOM_ATOM,
                             0, MostTargets),
            nullptr)};
        if (list && list->format == 32) {
            const auto *types = static_cast<const xcb_atom_t *>(xcb_get_property_value(list.reply));
            m_drag.types.assign(types, types + xcb_get_property_value_length(list.reply) / 4);
        }
    } else {
        for (int i = 2; i < 5; ++i) {
            if (event->data.data32[i] != XCB_NONE)
                m_drag.types.push_back(event->data.data32[i]);
        }
    }
}

bool X11Transfers::dropped(const xcb_client_message_event_t *event)
{
    if (!m_drag.box || !m_drag.dropped || event->data.data32[0] != m_drag.source
        || event->window != m_drag.window)
        return false;
    Drag drag = std::move(m_drag);
    m_drag = {};
    // Qt and the widgets end the drag as if it had left; the drop is ours.
    xcb_client_message_event_t leave {};
    leave.response_type = XCB_CLIENT_MESSAGE;
    leave.format = 32;
    leave.window = drag.window;
    leave.type = atom(XdndLeave);
    leave.data.data32[0] = drag.source;
    xcb_send_event(m_connection, false, drag.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&leave));

    auto reading = std::make_unique<Reading>();
    reading->selection = Selection::Drop;
    reading->selectionAtom = atom(XdndSelection);
    reading->time = event->data.data32[2];
    reading->dropSource = drag.source;
    reading->dropTarget = drag.window;
    reading->dropAction = drag.action == Qt::MoveAction ? atom(XdndActionMove)
        : drag.action == Qt::LinkAction                 ? atom(XdndActionLink)
                                                        : atom(XdndActionCopy);
    reading->done = drag.dropped();
    if (!reading->done) {
        tellSource(*reading, false);
        return true;
    }
    for (const xcb_atom_t wanted : textTypes()) {
        if (std::find(drag.types.begin(), drag.types.end(), wanted) != drag.types.end())
            reading->candidates.push_back(wanted);
    }
    if (reading->candidates.empty()) {
        reading->done({});
        tellSource(*reading, false);
        return true;
    }
    begin(std::move(reading)); // the engine's own: nobody may abandon it
    return true;
}

void X11Transfers::tellSource(const Reading &reading, bool taken)
{
    xcb_client_message_event_t finished {};
    finished.response_type = XCB_CLIENT_MESSAGE;
    finished.format = 32;
    finished.window = reading.dropSource;
    finished.type = atom(XdndFinished);
    finished.data.data32[0] = reading.dropTarget;
    finished.data.data32[1] = taken ? 1 : 0;
    finished.data.data32[2] = taken ? reading.dropAction : XCB_NONE;
    xcb_send_event(m_connection, false, reading.dropSource, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&finished));
    xcb_flush(m_connection);
}

bool X11Transfers::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & ~0x80) {
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        Reading *reading = readingOfWindow(notify->requestor);
        if (!reading || notify->selection != reading->selectionAtom)
            return false;
        notified(*reading, notify);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        Reading *reading = readingOfWindow(change->window);
        if (!reading)
            return false;
        if (reading->stage == Reading::Stage::Incr && change->atom == atom(OurProperty)
            && change->state == XCB_PROPERTY_NEW_VALUE)
            pieceWritten(*reading);
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        std::vector<quint64> orphaned;
        for (const auto &[id, reading] : m_readings) {
            if (reading->owner == destroyed->window)
                orphaned.push_back(id);
        }
        for (const quint64 id : orphaned)
            finish(id, {Received::Outcome::OwnerGone, QString(), 0});
        return false;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (client->format != 32)
            return false;
        if (client->type == atom(XdndEnter))
            dragEntered(client);
        else if (client->type == atom(XdndLeave) && client->data.data32[0] == m_drag.source)
            m_drag = {};
        else if (client->type == atom(XdndDrop))
            return dropped(client);
        return false;
    }
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<Transfers> MakeX11Transfers()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<X11Transfers>(x11->connection());
}

} // namespace notebox
