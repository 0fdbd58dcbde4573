"""The screen reader's side of a desktop, for the tests of one X session.

AccessibilityBus starts what a desktop session has for assistive technology:
a private D-Bus session bus and, on it, the AT-SPI bus launcher, which starts
the accessibility bus and (on the first call to it) the AT-SPI registry, and
says on the session bus that a screen reader is running. Programs started
with its environment find it as they would on a desktop.

ScreenReader is the other end: an AT-SPI client through libatspi (the
library screen readers use), which finds a program's windows and controls by
name and role, reads their states and text, runs their actions and records
the events a screen reader would speak. Like a screen reader it reads what
libatspi caches from the events, so a missing event shows as a stale value.

libatspi keeps one accessibility bus for its whole process: one
AccessibilityBus per test process can have a ScreenReader.
"""

from __future__ import annotations

import contextlib
import dataclasses
import os
import warnings
from pathlib import Path
from typing import Callable, Iterator, TypeVar

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib

from .sessionbus import SessionBus
from .processes import TIMEOUT, Service, XSessionError, wait_until
from .xsession import XSession

T = TypeVar("T")
Role = Atspi.Role
State = Atspi.StateType

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The launcher keeps the status in GSettings; the desktop's settings service is
# not on a private bus, so they stay in the launcher's memory.
_SETTINGS = {"GSETTINGS_BACKEND": "memory"}

def _group_members(groups: set[int]) -> list[str]:
    """The living processes (zombies aside) in these process groups, as 'pid name'."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue  # ended meanwhile
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, _ppid, group = stat[stat.rindex(")") + 2:].split()[:3]
        if int(group) in groups and state != "Z":
            found.append(f"{entry.name} {name}")
    return found


class AccessibilityBus(Service):
    """A private session bus and the AT-SPI bus launcher in an X session.

    env is what a program needs to find them. Everything started here, the
    launcher's accessibility bus and registry included, runs in two process
    groups; stopping ends both groups and waits until they are empty."""

    def __init__(self, session: XSession):
        super().__init__()
        self.session = session
        self._groups: set[int] = set()
        self.address = ""  # of the session bus
        self.a11y_address = ""  # of the accessibility bus
        self.env: dict[str, str] = {}

    def _start(self) -> None:
        # Undone last, once the bus and the launcher are stopped.
        self.stack.callback(self._wait_for_the_groups_to_end)
        self._start_session_bus()
        self._start_launcher()

    def _wait_for_the_groups_to_end(self) -> None:
        # Processes that the launcher and its bus started leave with their group.
        try:
            wait_until(lambda: not _group_members(self._groups), "the accessibility processes to end")
        except AssertionError:
            raise XSessionError("still running after the accessibility bus stopped: "
                                f"{_group_members(self._groups)}") from None

    def live_processes(self) -> list[str]:
        return _group_members(self._groups)

    def _start_session_bus(self) -> None:
        bus = self.stack.enter_context(SessionBus(self.session))
        self._groups.add(bus.pid)
        self.address = bus.address
        self.env = dict(bus.env)

    def _start_launcher(self) -> None:
        # --screen-reader=1: what a screen reader says when it starts.
        launcher = self.start_logged(
            [LAUNCHER, "--launch-immediately", "--screen-reader=1"], "at-spi-bus-launcher.log",
            {**self.session.private_home("at-spi"), **self.env, **_SETTINGS})
        self._groups.add(launcher.pid)

        # The launcher names the accessibility bus on the root window once it runs.
        def named() -> str | None:
            if launcher.poll() is not None:
                raise XSessionError(f"{LAUNCHER} ended with status {launcher.returncode}")
            value = self.session.property("root", "AT_SPI_BUS")
            return value.strip('"') if value else None

        self.a11y_address = wait_until(named, "the AT-SPI bus launcher")

    def set_status(self, name: str, value: bool) -> None:
        """Sets org.a11y.Status's IsEnabled or ScreenReaderEnabled, as a screen reader does."""
        with _connect(self.address) as connection:
            connection.call_sync(
                "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", value))),
                None, Gio.DBusCallFlags.NONE, int(TIMEOUT * 1000), None)


@contextlib.contextmanager
def _connect(address: str) -> Iterator[Gio.DBusConnection]:
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    try:
        yield connection
    finally:
        connection.close_sync(None)


# --- the screen reader ------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Event:
    """One AT-SPI event as it arrived: its source's role and name at that moment."""
    type: str
    role: Role
    name: str
    detail1: int
    source: Atspi.Accessible

    def __str__(self) -> str:
        return f"{self.type} {self.role.value_nick} {self.name!r} {self.detail1}"


EVENT_TYPES = (
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:state-changed:focused",
    "object:state-changed:sensitive",
    "object:state-changed:showing",
    "object:text-changed:insert",
    "object:text-changed:delete",
    "window:activate",
    "window:deactivate",
)

_connected_to = ""


def children(accessible: Atspi.Accessible) -> list[Atspi.Accessible]:
    return [child for child in (accessible.get_child_at_index(i)
                                for i in range(accessible.get_child_count())) if child]


def has(accessible: Atspi.Accessible, state: State) -> bool:
    return accessible.get_state_set().contains(state)


def insert_text(accessible: Atspi.Accessible, offset: int, text: str) -> bool:
    """EditableText's insert: the text at that character offset."""
    return Atspi.EditableText.insert_text(accessible, offset, text, len(text))


def delete_text(accessible: Atspi.Accessible, start: int, end: int) -> bool:
    return Atspi.EditableText.delete_text(accessible, start, end)


def describe(accessible: Atspi.Accessible) -> str:
    try:
        return f"{accessible.get_role().value_nick} {accessible.get_name()!r}"
    except GLib.Error as error:
        return f"(gone: {error.message})"


class ScreenReader:
    """An AT-SPI client on one AccessibilityBus, with a record of the events it heard."""

    def __init__(self, bus: AccessibilityBus):
        global _connected_to
        if _connected_to and _connected_to != bus.a11y_address:
            raise XSessionError("libatspi keeps its first accessibility bus for the whole process")
        if not _connected_to:
            # libatspi reads its bus from the environment when it first connects;
            # the programs started later must find the bus as on a desktop, so
            # the environment is put back at once.
            saved = {k: os.environ.get(k) for k in ("AT_SPI_BUS_ADDRESS",
                                                    "DBUS_SESSION_BUS_ADDRESS")}
            os.environ.update(AT_SPI_BUS_ADDRESS=bus.a11y_address,
                              DBUS_SESSION_BUS_ADDRESS=bus.address)
            try:
                Atspi.init()
                Atspi.get_desktop(0).get_child_count()
            finally:
                for key, value in saved.items():
                    if value is None:
                        os.environ.pop(key, None)
                    else:
                        os.environ[key] = value
            _connected_to = bus.a11y_address
        self.events: list[Event] = []
        self._listener = Atspi.EventListener.new(self._heard)
        for event_type in EVENT_TYPES:
            self._listener.register(event_type)

    def close(self) -> None:
        for event_type in EVENT_TYPES:
            self._listener.deregister(event_type)
        self.pump()

    def _heard(self, event: Atspi.Event) -> None:
        try:
            role, name = event.source.get_role(), event.source.get_name()
        except GLib.Error:
            role, name = Role.INVALID, "(gone)"
        self.events.append(Event(event.type, role, name, event.detail1, event.source))

    @staticmethod
    def pump() -> None:
        """Delivers the events that have arrived."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def wait(self, condition: Callable[[], T], what: str, timeout: float = TIMEOUT,
             on_timeout: Callable[[str], str] | None = None) -> T:
        """wait_until, hearing the events between two looks."""

        def look() -> T:
            self.pump()
            try:
                return condition()
            except GLib.Error:  # an object that went away between two calls
                return None

        return wait_until(look, what, timeout, on_timeout)

    # --- finding ---------------------------------------------------------------

    def application(self, pid: int, timeout: float = TIMEOUT) -> Atspi.Accessible:
        """The application of that process, once it is on the bus with a window."""

        def registered() -> Atspi.Accessible | None:
            desktop = Atspi.get_desktop(0)
            for app in children(desktop):
                if app.get_process_id() == pid and app.get_child_count() > 0:
                    return app
            return None

        return self.wait(registered, f"process {pid} on the accessibility bus", timeout)

    def window(self, app: Atspi.Accessible, name: str) -> Atspi.Accessible:
        """The one showing top-level window of that name."""

        def showing() -> Atspi.Accessible | None:
            found = [w for w in children(app) if w.get_name() == name and has(w, State.SHOWING)]
            return found[0] if len(found) == 1 else None

        return self.wait(showing, f"window {name!r} showing",
                         on_timeout=lambda m: f"{m}; windows: {self.windows(app)}")

    def windows(self, app: Atspi.Accessible) -> list[str]:
        return [f"{describe(w)}{' showing' if has(w, State.SHOWING) else ''}"
                for w in children(app)]

    @staticmethod
    def find_all(root: Atspi.Accessible, name: str | None = None,
                 role: Role | None = None) -> list[Atspi.Accessible]:
        """Every descendant of that name and role, breadth first."""
        found, queue = [], children(root)
        while queue:
            node = queue.pop(0)
            if (name is None or node.get_name() == name) and (role is None
                                                                or node.get_role() == role):
                found.append(node)
            queue.extend(children(node))
        return found

    def find(self, root: Atspi.Accessible, name: str, role: Role) -> Atspi.Accessible:
        found = self.find_all(root, name, role)
        if len(found) != 1:
            raise AssertionError(f"{len(found)} of {role.value_nick} {name!r} in {describe(root)}; "
                                 f"children: {[describe(c) for c in children(root)]}")
        return found[0]

    # --- acting ----------------------------------------------------------------

    @staticmethod
    def actions(accessible: Atspi.Accessible) -> list[str]:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # its successor is not bound
            return [Atspi.Action.get_action_name(accessible, i)
                    for i in range(Atspi.Action.get_n_actions(accessible))]

    def act(self, accessible: Atspi.Accessible, action: str = "Press") -> None:
        """Runs the named action, as a screen reader's 'activate' does."""
        names = self.actions(accessible)
        if action not in names:
            raise AssertionError(f"{describe(accessible)} offers {names}, not {action!r}")
        if not Atspi.Action.do_action(accessible, names.index(action)):
            raise AssertionError(f"{describe(accessible)} refused {action!r}")

    @staticmethod
    def text(accessible: Atspi.Accessible) -> str:
        return Atspi.Text.get_text(accessible, 0, -1)

    # --- what was heard ----------------------------------------------------------

    def heard(self, event_type: str, since: int = 0) -> list[Event]:
        """The events of that type (or type prefix) since the given index of events."""
        self.pump()
        return [e for e in self.events[since:] if e.type.startswith(event_type)]

    def mark(self) -> int:
        """The index of the next event, for heard(since=...)."""
        self.pump()
        return len(self.events)

    def focus(self, since: int = 0) -> Event | None:
        """The last object that said it took the focus."""
        gained = [e for e in self.heard("object:state-changed:focused", since) if e.detail1 == 1]
        return gained[-1] if gained else None


def screen_reader_for_class(case) -> tuple[AccessibilityBus, ScreenReader]:
    """An accessibility bus in the test class's session and a screen reader's
    client on it, both for the whole class (from its setUpClass)."""
    bus = case.enterClassContext(AccessibilityBus(case.session))
    reader = ScreenReader(bus)
    case.addClassCleanup(reader.close)
    return bus, reader
