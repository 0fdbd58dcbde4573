"""A private X server with a window manager, and programs driven in it.

XSession starts Xvfb and a window manager (openbox unless told otherwise:
WINDOW_MANAGERS names the others) and stops them again; Program is one run of
a program in that session; Window reads a top-level window's place, properties
and pixels and sends it real input through the X server (XTEST, as a person's
keyboard and mouse would). XSessionTestCase is a unittest base class that
gives each test class one session and keeps the screenshots of a failed test.

Nothing here is global: every session has its own display, temporary folder
and processes, so test files run in parallel. Every wait polls a condition
with a short interval and has a timeout only as an upper bound.
"""

from __future__ import annotations

import contextlib
import dataclasses
import inspect
import io
import os
import re
import subprocess
import tempfile
import time
import unittest
from pathlib import Path
from typing import Callable, Iterable, Sequence, TypeVar

from PIL import Image

from .processes import (POLL_INTERVAL, TIMEOUT, TOOL_TIMEOUT, Artefacts, XSessionError,
                        die_with_parent, read_announcement, run_tool, safe_name, stop, wait_until)
from .session import Session
from .screen import Rect, Screenshot

T = TypeVar("T")


@dataclasses.dataclass(frozen=True)
class WindowManager:
    """How one window manager is started in a session, and what it needs."""

    name: str
    argv: tuple[str, ...]
    env: tuple[tuple[str, str], ...] = ()
    # A private session bus for it, and services started on that bus first.
    session_bus: bool = False
    services: tuple[tuple[str, ...], ...] = ()


XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"

WINDOW_MANAGERS = {wm.name: wm for wm in (
    # Its focus decisions go to its log, kept with a failing test's artefacts.
    WindowManager("openbox", ("openbox", "--sm-disable", "--debug-focus")),
    # xfwm4 reads its settings from xfconfd, found on the session bus.
    WindowManager("xfwm4", ("xfwm4", "--replace", "--compositor=off", "--sm-client-disable"),
                  session_bus=True, services=((XFCONFD,),)),
    # mutter composites (on the CPU here); its settings stay in its memory.
    WindowManager("mutter", ("mutter", "--x11", "--replace", "--sm-disable"),
                  env=(("GSETTINGS_BACKEND", "memory"),), session_bus=True),
    # kwin_x11 composites, as on a Plasma desktop (with OpenGL on the CPU
    # here), on Qt's X11 platform; its key bindings (Alt+F4) go through
    # kglobalaccel on its bus. It finds no Breeze decoration here and draws
    # its own frame.
    WindowManager("kwin_x11", ("kwin_x11", "--replace"),
                  env=(("QT_QPA_PLATFORM", "xcb"),), session_bus=True,
                  services=(("kglobalaccel5",),)),
)}

class XSession(Session):
    """Xvfb on a free display, a window manager managing it, and the X tools bound to it.

    monitors: the screen as several monitors side by side, each (width, height),
    left to right from x 0 (RandR monitors, as a desktop with two screens has);
    width and height are then the whole screen's. fonts: the set of fonts
    every program of the session sees (harness.fonts), and no other."""

    def __init__(self, width: int = 1024, height: int = 768, depth: int = 24,
                 window_manager: str = "openbox",
                 monitors: Sequence[tuple[int, int]] = (), fonts: str = "dejavu"):
        super().__init__(fonts)
        if monitors:
            width, height = sum(w for w, _ in monitors), max(h for _, h in monitors)
        self.screen = Rect(0, 0, width, height)
        self.monitors = [Rect(sum(w for w, _ in monitors[:i]), 0, *monitors[i])
                         for i in range(len(monitors))] or [self.screen]
        self.window_manager = WINDOW_MANAGERS[window_manager]
        self._depth = depth
        self.display = ""

    @property
    def program_type(self) -> type:
        return Program

    # --- starting and stopping ---------------------------------------------------

    def _start(self) -> None:
        self.tmp = Path(self.stack.enter_context(tempfile.TemporaryDirectory(prefix="xsession-")))
        self._start_server()
        if len(self.monitors) > 1:
            self._set_monitors()
        self._start_window_manager()

    def _start_server(self) -> None:
        read_end, write_end = os.pipe()
        log = self.open_log("xvfb.log")
        try:
            server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", f"{self.screen.width}x{self.screen.height}x{self._depth}"],
                pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True, preexec_fn=die_with_parent)
        finally:
            os.close(write_end)
        self.stack.callback(stop, server)
        self.processes.append(server)
        # Xvfb writes the display number once it takes connections, and closes the pipe.
        number = read_announcement(
            read_end, silent=lambda: f"Xvfb named no display: {self.log_text('xvfb.log')}",
            ended=lambda: f"Xvfb ended: {self.log_text('xvfb.log')}")
        self.display = ":" + number
        self.env = self.clean_environment(DISPLAY=self.display, **self.program_environment())

    def _set_monitors(self) -> None:
        for index, monitor in enumerate(self.monitors):
            # Sizes in millimetres as at 96 dpi; the first monitor takes the server's output.
            self.x("xrandr", "--setmonitor", f"monitor{index}",
                   f"{monitor.width}/{monitor.width * 254 // 960}x"
                   f"{monitor.height}/{monitor.height * 254 // 960}+{monitor.x}+{monitor.y}",
                   "screen" if index == 0 else "none")

    def _start_window_manager(self) -> None:
        wm = self.window_manager
        env = {**self.private_home(wm.name), **dict(wm.env)}
        if wm.session_bus:
            env.update(self.start_session_bus())
        for service in wm.services:
            self.start_logged(service, f"{Path(service[0]).name}.log", env)
        manager = self.start_logged(wm.argv, f"{wm.name}.log", env)
        self.processes.append(manager)

        def managing() -> bool:
            if manager.poll() is not None:
                raise XSessionError(f"{wm.name} ended: {self.log_text(f'{wm.name}.log')}")
            # The WM names its check window on the root and on the window itself
            # once it has taken over the screen.
            check = self.property_window("root", "_NET_SUPPORTING_WM_CHECK")
            return bool(check) and self.property_window(check, "_NET_SUPPORTING_WM_CHECK") == check

        wait_until(managing, f"{wm.name} to manage the screen")
        self._settle_keyboard()

    @property
    def window_manager_log(self) -> Path:
        return self.tmp / f"{self.window_manager.name}.log"

    def start_session_bus(self) -> dict[str, str]:
        """A private D-Bus session bus, stopped with the session; returns its environment."""
        from .sessionbus import SessionBus  # built on this module, so imported late

        return dict(self.stack.enter_context(SessionBus(self)).env)

    def _settle_keyboard(self) -> None:
        """Sends the session's first key before any program runs.

        The first key from xdotool's XTEST device makes the server announce a new
        keyboard map, and the WM (openbox, for one) then ungrabs and grabs its key
        bindings again; an Alt+F4 sent meanwhile would reach the program instead
        of the WM. So one harmless key goes first, and two requests that the WM
        answers after it (showing the desktop, then not) prove the bindings are
        back. A request that comes while the WM is still starting up can go
        unanswered, so each is sent again until it is answered."""
        self.x("xdotool", "key", "shift")
        for request, value in (("on", "1"), ("off", "0")):
            def answered(request: str = request, value: str = value) -> bool:
                self.x("wmctrl", "-k", request)
                deadline = time.monotonic() + 0.5
                while self.property("root", "_NET_SHOWING_DESKTOP") != value:
                    if time.monotonic() >= deadline:
                        return False
                    time.sleep(POLL_INTERVAL)
                return True
            wait_until(answered, f"{self.window_manager.name} to answer "
                       f"'showing the desktop {request}'")

    # --- X tools -----------------------------------------------------------------

    def x(self, *argv: str, check: bool = True) -> str:
        """Runs an X tool on this display and returns what it printed."""
        return run_tool(argv, self.env, check)

    def property(self, window: str, name: str, form: str | None = None) -> str | None:
        """A window property as xprop prints it (without its name), None if unset.

        window is an id or 'root'; form is xprop's format such as '32c'."""
        target = ["-root"] if window == "root" else ["-id", window]
        fmt = ["-f", name, form] if form else []
        out = self.x("xprop", *target, "-notype", *fmt, name, check=False).strip()
        if not out.startswith(name) or "not found" in out or "no such atom" in out:
            return None
        value = out[len(name):]
        return value.removeprefix(":").removeprefix(" =").strip()

    def property_window(self, window: str, name: str) -> str | None:
        value = self.property(window, name)
        match = re.search(r"window id # (0x[0-9a-f]+)", value or "")
        return _window_id(match.group(1)) if match else None

    def property_list(self, window: str, name: str, form: str | None = None) -> list[str] | None:
        value = self.property(window, name, form)
        return None if value is None else [v.strip() for v in value.split(",") if v.strip()]

    def find_windows(self, name: str, visible_only: bool = False) -> list[Window]:
        """The top-level windows whose title is exactly name, mapped or not."""
        pattern = "^" + re.escape(name) + "$"
        found = self.x("xdotool", "search", *(["--onlyvisible"] if visible_only else []),
                       "--name", pattern, check=False).split()
        windows = [Window(self, _window_id(w)) for w in found]
        # xdotool matches regardless of case; the title must be exact.
        return [w for w in windows if w.title() == name]

    def active_window(self) -> str | None:
        return self.property_window("root", "_NET_ACTIVE_WINDOW")

    def stacking(self) -> list[str]:
        """The managed windows' ids, bottom to top, as the WM stacks them."""
        values = self.property("root", "_NET_CLIENT_LIST_STACKING") or ""
        return [_window_id(w) for w in re.findall(r"0x[0-9a-f]+", values)]

    def current_desktop(self) -> int:
        return int(self.property("root", "_NET_CURRENT_DESKTOP") or "0")

    def sync_window_manager(self) -> None:
        """Returns once the WM has handled every request and input sent before.

        The WM handles its events in order: a request that it answers with a
        change we can see (the number of desktops, set and set back) marks
        that all earlier ones are done."""
        count = int(self.property("root", "_NET_NUMBER_OF_DESKTOPS") or "1")
        for target in (count + 1, count):
            self.x("wmctrl", "-n", str(target))
            wait_until(lambda: self.property("root", "_NET_NUMBER_OF_DESKTOPS") == str(target),
                       f"the window manager to show {target} desktops")

    # --- screen and input --------------------------------------------------------

    def screenshot(self, label: str = "screen", area: Rect | None = None,
                   origin: tuple[int, int] = (0, 0)) -> Screenshot:
        """The screen, or a part of it, now; also remembered for the artefacts of a failure."""
        area = area or self.screen
        try:
            data = subprocess.run(["import", "-window", "root", "-crop", str(area), "-depth", "8",
                                   "ppm:-"], env=self.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=TOOL_TIMEOUT)
        except subprocess.TimeoutExpired as error:
            raise XSessionError("import did not finish") from error
        if data.returncode != 0:
            raise XSessionError(f"import failed: {data.stderr.decode(errors='replace')}")
        image = Image.open(io.BytesIO(data.stdout))
        image.load()
        if self.artefacts:
            self.artefacts.remember(label, image)
        return Screenshot(image, area, origin)

    def wait_for_screen(self, condition: Callable[[Screenshot], T], what: str,
                        timeout: float = TIMEOUT, area: Rect | None = None,
                        origin: tuple[int, int] = (0, 0),
                        describe: Callable[[Screenshot], str] | None = None,
                        follow: Callable[[], Rect] | None = None) -> T:
        """Takes screenshots (of the area, or of where follow says each time, read
        in its coordinates) until the condition holds for one, and returns its
        value. On timeout the message tells what the last screenshot showed
        (describe) and where the screenshots are kept."""
        last: list[Screenshot] = []

        def look() -> T:
            place = follow() if follow else area
            shot = self.screenshot(safe_name(what), place,
                                   (place.x, place.y) if follow and place else origin)
            last[:] = [shot]
            return condition(shot)

        def explain(message: str) -> str:
            if last and describe:
                message += f"; last seen: {describe(last[0])}"
            return self.failure_note(message)

        return wait_until(look, what, timeout, explain)

    def click(self, x: int, y: int, button: int = 1) -> None:
        self.x("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def drag(self, start: tuple[int, int], end: tuple[int, int], button: int = 1,
             modifiers: Iterable[str] = ()) -> None:
        """Presses at start, moves to end through the points between, releases there.

        The WM starts a move or resize on the first motion of a drag: it has
        seen the press and that motion, and then every motion, before the next
        part of the drag is sent."""
        held = list(modifiers)
        points = [(start[0] + (end[0] - start[0]) * step // 8,
                   start[1] + (end[1] - start[1]) * step // 8) for step in range(1, 9)]
        moves = [arg for x, y in points[1:] for arg in ("mousemove", str(x), str(y))]
        self.x("xdotool", "mousemove", str(start[0]), str(start[1]),
               *[arg for key in held for arg in ("keydown", key)],
               "mousedown", str(button), "mousemove", str(points[0][0]), str(points[0][1]))
        self.sync_window_manager()
        self.x("xdotool", *moves)
        self.sync_window_manager()
        self.x("xdotool", "mouseup", str(button),
               *[arg for key in reversed(held) for arg in ("keyup", key)])

    def key(self, *keys: str) -> None:
        """Presses and releases each key (xdotool names: Right, Return, alt+F4) in turn."""
        self.x("xdotool", "key", "--delay", "20", *keys)

    def type(self, text: str) -> None:
        # "--": a text that starts with "-" is typed, not read as an option.
        self.x("xdotool", "type", "--delay", "20", "--", text)


def _window_id(text: str) -> str:
    return hex(int(text, 0))


class Window:
    """A top-level client window, addressed in its client-area coordinates."""

    def __init__(self, session: XSession, window_id: str):
        self.session = session
        self.id = window_id

    def __repr__(self) -> str:
        return f"Window({self.id})"

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Window) and other.id == self.id

    def __hash__(self) -> int:
        return hash(self.id)

    def _info(self) -> dict[str, str]:
        out = self.session.x("xwininfo", "-id", self.id)
        return dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", out, re.MULTILINE))

    def title(self) -> str | None:
        value = self.session.property(self.id, "_NET_WM_NAME") or self.session.property(
            self.id, "WM_NAME")
        return value[1:-1] if value and value.startswith('"') else value

    def geometry(self) -> Rect:
        """The client area on the screen (xwininfo's absolute corner and size)."""
        info = self._info()
        return Rect(int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                    int(info["Width"]), int(info["Height"]))

    def frame_extents(self) -> tuple[int, int, int, int]:
        """The WM frame around the client: left, right, top, bottom."""
        value = self.session.property_list(self.id, "_NET_FRAME_EXTENTS")
        if not value or len(value) != 4:
            raise XSessionError(f"{self.id} has no frame extents")
        left, right, top, bottom = map(int, value)
        return left, right, top, bottom

    def frame(self) -> Rect:
        """The frame (title bar and borders included) on the screen."""
        client = self.geometry()
        left, right, top, bottom = self.frame_extents()
        return Rect(client.x - left, client.y - top,
                    client.width + left + right, client.height + top + bottom)

    def viewable(self) -> bool:
        try:
            return self._info().get("Map State") == "IsViewable"
        except XSessionError:  # the window is gone
            return False

    def managed(self) -> bool:
        """Mapped, and the WM has framed it and set it to the normal state."""
        state = self.session.property(self.id, "WM_STATE") or ""
        return (self.viewable() and "Normal" in state
                and self.session.property(self.id, "_NET_FRAME_EXTENTS") is not None)

    def is_active(self) -> bool:
        return self.session.active_window() == self.id

    def wait_active(self) -> None:
        """Waits until the WM has given this window the focus."""
        wait_until(self.is_active, f"window {self.id} to be active",
                   on_timeout=lambda message: self.session.failure_note(
                       f"{message}; active: {self.session.active_window()}, "
                       f"stacking: {self.session.stacking()}"))

    def activate(self) -> None:
        self.session.x("wmctrl", "-i", "-a", self.id)
        self.wait_active()

    def close(self) -> None:
        """Asks the WM to close the window (_NET_CLOSE_WINDOW), as a taskbar does."""
        self.session.x("wmctrl", "-i", "-c", self.id)

    def minimize(self) -> None:
        """Asks the WM to minimize the window (WM_CHANGE_STATE), as a taskbar does."""
        self.session.x("xdotool", "windowminimize", self.id)

    def minimized(self) -> bool:
        """Iconic, and hidden as the WM says a minimized window is (on another
        workspace a WM may call a window iconic too)."""
        return ("Iconic" in (self.property("WM_STATE") or "")
                and "_NET_WM_STATE_HIDDEN" in (self.property("_NET_WM_STATE") or ""))

    def shade(self) -> None:
        """Asks the WM to roll the window up into its title bar (_NET_WM_STATE)."""
        self.session.x("wmctrl", "-i", "-r", self.id, "-b", "add,shaded")

    def shaded(self) -> bool:
        return "_NET_WM_STATE_SHADED" in (self.property("_NET_WM_STATE") or "")

    def desktop(self) -> int | None:
        value = self.property("_NET_WM_DESKTOP")
        return int(value) if value and value.isdigit() else None

    def move_to_desktop(self, desktop: int) -> None:
        """Asks the WM to put the window on another workspace, as a pager does."""
        self.session.x("wmctrl", "-i", "-r", self.id, "-t", str(desktop))

    # --- what the window manager offers a person (openbox's default bindings and
    # theme: title bar 20 px high, buttons iconify, maximize, close at the right)

    TITLE_BUTTONS = {"iconify": 44, "maximize": 28, "close": 12}  # centre, in from the right

    def click_title_button(self, button: str) -> None:
        frame = self.frame()
        self.session.click(frame.right - self.TITLE_BUTTONS[button], frame.y + 10)

    def double_click_title(self) -> None:
        frame = self.frame()
        self.session.x("xdotool", "mousemove", str(frame.x + frame.width // 2), str(frame.y + 10),
                       "click", "--repeat", "2", "--delay", "80", "1")

    def drag_frame_corner(self, dx: int, dy: int) -> None:
        """Drags the frame's lower right corner by (dx, dy) with the left button."""
        frame = self.frame()
        corner = (frame.right - 1, frame.bottom - 1)
        self.session.drag(corner, (corner[0] + dx, corner[1] + dy))

    def alt_drag_resize(self, dx: int, dy: int) -> None:
        """Alt and the right button dragged from near the lower right corner: openbox's
        resize binding (from the middle of a window it moves the window instead)."""
        client = self.geometry()
        start = (client.right - 5, client.bottom - 5)
        self.session.drag(start, (start[0] + dx, start[1] + dy), button=3, modifiers=["alt"])

    def request_size(self, width: int, height: int) -> None:
        """Asks for a new size as a program would (ConfigureWindow, which the WM handles)."""
        self.session.x("xdotool", "windowsize", self.id, str(width), str(height))

    def request_maximize(self) -> None:
        """Asks the WM to maximize the window (_NET_WM_STATE), as a taskbar does."""
        self.session.x("wmctrl", "-i", "-r", self.id, "-b", "add,maximized_vert,maximized_horz")

    def property(self, name: str, form: str | None = None) -> str | None:
        return self.session.property(self.id, name, form)

    def property_list(self, name: str, form: str | None = None) -> list[str] | None:
        return self.session.property_list(self.id, name, form)

    def icons(self) -> dict[tuple[int, int], list[int]] | None:
        """The icons the window offers in _NET_WM_ICON, by size, each as
        width*height ARGB pixels; None when it offers none."""
        values = self.property_list("_NET_WM_ICON", "32c")
        if values is None:
            return None
        cardinals = [int(value) for value in values]
        found = {}
        while len(cardinals) >= 2:
            width, height = cardinals[0], cardinals[1]
            found[(width, height)] = cardinals[2:2 + width * height]
            cardinals = cardinals[2 + width * height:]
        return found

    def screenshot(self, label: str = "window") -> Screenshot:
        """The client area now, read in client coordinates."""
        client = self.geometry()
        return self.session.screenshot(label, client, (client.x, client.y))

    def wait_for(self, condition: Callable[[Screenshot], T], what: str,
                 timeout: float = TIMEOUT,
                 describe: Callable[[Screenshot], str] | None = None) -> T:
        """Takes screenshots of the client area until the condition holds; the
        area is read again for each, as a window manager may still be moving
        the window (restoring it, placing it)."""
        return self.session.wait_for_screen(condition, what, timeout, describe=describe,
                                            follow=self.geometry)

    def click(self, x: int, y: int, button: int = 1) -> None:
        client = self.geometry()
        self.session.click(client.x + x, client.y + y, button)

    def click_in(self, rect: Rect, button: int = 1) -> None:
        self.click(*rect.centre, button=button)


# The ways to make a window bigger: each grows a resizable window by 80x60 or more.
RESIZE_ATTEMPTS: dict[str, Callable[[Window], None]] = {
    "xdotool_windowsize": lambda w: w.request_size(w.geometry().width + 80,
                                                   w.geometry().height + 60),
    "drag_of_frame_corner": lambda w: w.drag_frame_corner(80, 60),
    "alt_right_button_drag": lambda w: w.alt_drag_resize(80, 60),
    "maximize_request": lambda w: w.request_maximize(),
    "double_click_on_title_bar": lambda w: w.double_click_title(),
    "click_on_maximize_button": lambda w: w.click_title_button("maximize"),
}


class Program:
    """One run of a program in a session, and its main window."""

    def __init__(self, session: XSession, process: subprocess.Popen, log: Path):
        self.session = session
        self.process = process
        self.log = log
        self.window: Window | None = None

    @property
    def pid(self) -> int:
        return self.process.pid

    def running(self) -> bool:
        return self.process.poll() is None

    def wait_for_window(self, name: str, timeout: float = TIMEOUT) -> Window:
        """Waits until this program has one window of that title that the WM manages."""

        def look() -> Window | None:
            if not self.running():
                raise AssertionError(self.session.failure_note(
                    f"{Path(self.process.args[0]).name} ended with status "
                    f"{self.process.returncode} before showing {name!r}"))
            # A window that names its process must name this one.
            found = [w for w in self.session.find_windows(name, visible_only=True)
                     if w.property("_NET_WM_PID") in (None, str(self.pid))]
            return found[0] if len(found) == 1 and found[0].managed() else None

        return wait_until(look, f"window {name!r}", timeout, self.session.failure_note)

    def wait_exit(self, timeout: float = TIMEOUT) -> int:
        """Waits for the program to end and returns its exit status."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(self.session.failure_note(
                f"{Path(self.process.args[0]).name} still running {timeout:g} s later")) from None


class XSessionTestCase(unittest.TestCase):
    """One X session for the whole class; each test's screenshots kept if it fails.

    A failed test's last screenshots, the final screen and the program's
    output are written to ARTEFACTS/<test id>/ and the failure message names
    that folder."""

    ARTEFACTS = Path(os.environ.get("XSESSION_ARTEFACTS")
                     or Path(tempfile.gettempdir()) / "xsession-artefacts")
    session: XSession
    SCREEN = (1024, 768)  # the X server's screen, width and height
    WINDOW_MANAGER = "openbox"
    MONITORS: Sequence[tuple[int, int]] = ()  # the screen's monitors, when more than one
    FONTS = "dejavu"  # the fonts the session's programs see (harness.fonts)

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.session = cls.enterClassContext(XSession(
            *cls.SCREEN, window_manager=cls.WINDOW_MANAGER, monitors=cls.MONITORS,
            fonts=cls.FONTS))

    def setUp(self) -> None:
        super().setUp()
        # Named by file, class and test: every test file runs as __main__.
        name = f"{Path(inspect.getfile(type(self))).stem}.{type(self).__qualname__}." \
               f"{self._testMethodName}"
        self.session.artefacts = Artefacts(self.ARTEFACTS / safe_name(name),
                                           crashes=self.session.crashes)
        self.session.artefacts.add_log(self.session.window_manager_log)

    def start(self, argv: Sequence[str], window_name: str,
              env: dict[str, str] | None = None) -> Program:
        """Runs the program until the test ends; its last screen is kept for the artefacts."""
        program = self.enterContext(self.session.program(argv, window_name, env))
        # Cleanups run last-in first-out: this screenshot is taken before the program stops.
        self.addCleanup(self._remember_final_screen)
        self.addCleanup(self._remember_ending, program)
        return program

    def _remember_ending(self, program: Program) -> None:
        """A program that ended by itself while the test ran: how it ended, for a failure."""
        status = program.process.poll()
        if status is not None:
            self.__dict__.setdefault("_endings", []).append(
                f"{Path(program.process.args[0]).name} (pid {program.pid}) had ended with "
                f"status {status}" + (f" (signal {-status})" if status < 0 else ""))

    def _remember_final_screen(self) -> None:
        with contextlib.suppress(XSessionError, OSError):
            self.session.screenshot("final")

    def run(self, result: unittest.TestResult | None = None):
        if result is None:
            return super().run(result)
        before = (len(result.failures), len(result.errors))
        outcome = super().run(result)
        artefacts = getattr(getattr(self, "session", None), "artefacts", None)
        for problems, known in zip((result.failures, result.errors), before):
            for index in range(known, len(problems)):
                test, text = problems[index]
                # A failed subTest is reported as a test of its own.
                if test is not self and getattr(test, "test_case", None) is not self:
                    continue
                for ending in self.__dict__.get("_endings", []):
                    text += f"\n{ending} before the test's end\n"
                if artefacts:
                    folder = artefacts.save()
                    if str(folder) not in text:
                        text += f"\nscreenshots and logs kept in {folder}\n"
                    for backtrace in artefacts.backtraces:
                        text += f"a crash's stack kept in {backtrace}\n"
                problems[index] = (test, text)
        return outcome
