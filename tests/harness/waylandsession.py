"""A private headless Wayland session (sway), and programs driven in it.

WaylandSession starts sway with its headless backend and a software
renderer, so that it needs no screen, GPU or input device, and stops it
again. sway refuses to run as root: run as root, the harness runs sway as
the unprivileged user nobody (found, never made), in a folder of its own
that nobody owns; everything else (the programs, the tools) runs as the
caller and reaches the compositor through its socket, as the same user's
programs would. wayvnc, on a socket of the session's own, gives the seat a
virtual keyboard and pointer, as a real seat has; wtype types, sway's own
seat commands move and press the pointer, grim takes screenshots,
swaymsg reads the window tree. sway's XWayland serves X programs.
WaylandTestCase is XSessionTestCase with such a session for the class.

As with XSession, nothing is global: every session has its own folders,
sockets and processes, so test files run in parallel.
"""

from __future__ import annotations

import contextlib
import io
import json
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Callable, TypeVar

from PIL import Image

from .processes import (TIMEOUT, TOOL_TIMEOUT, XSessionError, die_with_parent, run_tool, safe_name,
                        stop,
                        wait_until)
from .screen import Rect, Screenshot
from .session import Session
from .xsession import Program, Window, XSessionTestCase

T = TypeVar("T")

UNPRIVILEGED_USER = "nobody"
SEAT = "seat0"
OUTPUT = "HEADLESS-1"

# The compositor's configuration: one output of the session's size, XWayland
# on demand, and a file that names XWayland's display for the harness.
_CONFIG = """output {output} resolution {width}x{height} position 0 0
xwayland enable
exec echo "$DISPLAY" > {folder}/x-display
{extra}
"""


def _private_x_sockets() -> list[str]:
    """The command that runs a program with a /tmp/.X11-unix of its own, or
    nothing where the caller may not make one (only root may here).

    XWayland takes the first display number from 0 to 32 whose lock file it
    can make and whose sockets it can bind: the abstract one, which every
    server on the machine shares, and the one in /tmp/.X11-unix, which it
    first removes. An X server started with -displayfd leaves no lock file,
    and one that was killed leaves its socket file behind, which nobody
    cannot remove. In a folder of its own XWayland sees neither: it takes a
    number whose abstract socket, the one its clients connect to, no
    server holds, and it removes no other server's socket."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return []
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True)
    if probe.returncode != 0:
        return []
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            'mount -t tmpfs -o mode=1777 x11-sockets /tmp/.X11-unix && exec "$@"', "sh"]


class WaylandSession(Session):
    """A headless sway on a screen of the given size, with a keyboard and a pointer.

    extra_config: lines added to sway's configuration; fonts: the set of
    fonts the compositor and every program of the session see (harness.fonts)."""

    def __init__(self, width: int = 1024, height: int = 768, extra_config: str = "",
                 fonts: str = "dejavu"):
        super().__init__(fonts)
        self.screen = Rect(0, 0, width, height)
        self._extra = extra_config
        self.x_display = ""  # XWayland's display

    @property
    def program_type(self) -> type:
        return WaylandProgram

    # --- starting and stopping ---------------------------------------------------

    def _start(self) -> None:
        self.tmp = Path(self.stack.enter_context(
            tempfile.TemporaryDirectory(prefix="waylandsession-")))
        self._start_compositor()
        self._start_seat()

    @property
    def window_manager_log(self) -> Path:
        """The compositor's log: sway is the window manager here."""
        return self.tmp / "sway.log"

    def _compositor_user(self) -> pwd.struct_passwd | None:
        """The user sway runs as when the caller is root; None for the caller itself."""
        if os.geteuid() != 0:
            return None
        try:
            return pwd.getpwnam(UNPRIVILEGED_USER)
        except KeyError:
            raise XSessionError(f"sway refuses root, and there is no user {UNPRIVILEGED_USER}")

    def _start_compositor(self) -> None:
        user = self._compositor_user()
        folder = self.tmp / "sway"
        runtime, home = folder / "run", folder / "home"
        for path in (folder, runtime, home):
            path.mkdir(mode=0o700)
        (folder / "config").write_text(_CONFIG.format(
            output=OUTPUT, width=self.screen.width, height=self.screen.height,
            folder=folder, extra=self._extra))
        prefix: list[str] = []
        if user:
            # nobody must reach its folder through ours, and see nothing else of it.
            self.tmp.chmod(0o711)
            for path in (folder, runtime, home, folder / "config"):
                os.chown(path, user.pw_uid, user.pw_gid)
            prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                      "--clear-groups", "--"]
            # XWayland puts its sockets there, as every X server does; made as
            # the system makes it at boot, never by nobody.
            x11 = Path("/tmp/.X11-unix")
            if not x11.exists():
                with contextlib.suppress(FileExistsError):
                    x11.mkdir()
                    x11.chmod(0o1777)
        namespace = _private_x_sockets() if user else []
        log = self.open_log("sway.log")
        pinned_fonts = self.pinned_fonts(self.tmp, self.fonts)
        # sway keeps fontconfig's cache in its own home.
        env = {**self.clean_environment(), **pinned_fonts,
               "XDG_CACHE_HOME": str(home / ".cache"), "HOME": str(home),
               "XDG_RUNTIME_DIR": str(runtime),
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        sway = subprocess.Popen(namespace + prefix + ["sway", "--config", str(folder / "config")],
                                env=env,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True, preexec_fn=die_with_parent)
        self.stack.callback(stop, sway)
        self.processes.append(sway)

        def sockets() -> tuple[Path, Path] | None:
            if sway.poll() is not None:
                raise XSessionError(f"sway ended with status {sway.returncode}: "
                                    f"{self.log_text('sway.log')}")
            ipc = sorted(runtime.glob("sway-ipc.*.sock"))
            display = sorted(p for p in runtime.glob("wayland-*") if p.suffix != ".lock")
            return (ipc[0], display[0]) if ipc and display else None

        ipc, display = wait_until(sockets, "sway's sockets")
        client = self.private_home("client")
        self.env = {**self.clean_environment(), **self.program_environment(), **client,
                    "WAYLAND_DISPLAY": str(display), "SWAYSOCK": str(ipc)}
        wait_until(lambda: self.swaymsg("-t", "get_outputs", check=False), "sway to answer")
        self.x_display = wait_until(
            lambda: (folder / "x-display").exists() and (folder / "x-display").read_text().strip(),
            "sway to name XWayland's display")
        if user:
            # XWayland lets in its own user only: it lets in ours too (its
            # first client starts it).
            done = subprocess.run(
                prefix + ["xhost", f"+si:localuser:{pwd.getpwuid(os.geteuid()).pw_name}"],
                env={**env, "DISPLAY": self.x_display}, stdin=subprocess.DEVNULL,
                capture_output=True, text=True, timeout=TOOL_TIMEOUT)
            if done.returncode != 0:
                raise XSessionError(f"xhost failed on XWayland: {done.stderr}")

    def _start_seat(self) -> None:
        """wayvnc gives the seat a virtual keyboard and pointer for the whole session."""
        vnc = self.start_logged(["wayvnc", "--unix-socket", str(self.tmp / "vnc.sock")],
                                "wayvnc.log")
        self.processes.append(vnc)

        def seated() -> bool:
            if vnc.poll() is not None:
                raise XSessionError(f"wayvnc ended: {self.log_text('wayvnc.log')}")
            seats = self.swaymsg("-t", "get_seats")
            return any(s["name"] == SEAT and s["capabilities"] == 3 for s in seats)

        wait_until(seated, "the seat to have a keyboard and a pointer")

    # --- environments and tools ------------------------------------------------

    def native_env(self) -> dict[str, str]:
        """A Wayland session's environment, as sway gives its programs."""
        return {"XDG_SESSION_TYPE": "wayland", "DISPLAY": self.x_display}

    def xwayland_env(self) -> dict[str, str]:
        """The same session for a program that runs through XWayland."""
        return {"DISPLAY": self.x_display, "QT_QPA_PLATFORM": "xcb"}

    def run(self, *argv: str, check: bool = True) -> str:
        """Runs a Wayland tool against this compositor and returns what it printed."""
        return run_tool(argv, self.env, check)

    def swaymsg(self, *argv: str, check: bool = True):
        """swaymsg's answer, parsed; None when it failed and check is off."""
        out = self.run("swaymsg", "--raw", *argv, check=check)
        try:
            return json.loads(out)
        except ValueError:
            if check:
                raise XSessionError(f"swaymsg {' '.join(argv)}: {out!r}") from None
            return None

    def command(self, command: str) -> None:
        """Runs one sway command; fails unless sway says it succeeded."""
        results = self.swaymsg(command)
        if not all(result.get("success") for result in results):
            raise XSessionError(f"sway refused {command!r}: {results}")

    # --- windows -------------------------------------------------------------------

    def views(self) -> list[dict]:
        """Every window sway shows or keeps, tiled or floating, as get_tree gives it."""
        found, queue = [], [self.swaymsg("-t", "get_tree")]
        while queue:
            node = queue.pop()
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            queue.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return found

    def find_windows(self, title: str, pid: int | None = None) -> list[WaylandWindow]:
        return [WaylandWindow(self, view["id"]) for view in self.views()
                if view.get("name") == title and (pid is None or view.get("pid") == pid)]

    # --- screen and input --------------------------------------------------------

    def screenshot(self, label: str = "screen", area: Rect | None = None,
                   origin: tuple[int, int] = (0, 0)) -> Screenshot:
        """The screen, or a part of it, now (grim); remembered for the artefacts."""
        area = area or self.screen
        try:
            data = subprocess.run(
                ["grim", "-t", "ppm", "-g", f"{area.x},{area.y} {area.width}x{area.height}", "-"],
                env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                timeout=TOOL_TIMEOUT)
        except subprocess.TimeoutExpired as error:
            raise XSessionError("grim did not finish") from error
        if data.returncode != 0:
            raise XSessionError(f"grim failed: {data.stderr.decode(errors='replace')}")
        image = Image.open(io.BytesIO(data.stdout))
        image.load()
        if self.artefacts:
            self.artefacts.remember(label, image)
        return Screenshot(image, area, origin)

    def key(self, *keys: str) -> None:
        """Presses and releases each key (XKB names: Right, Tab, space) in turn."""
        self.run("wtype", *[arg for key in keys for arg in ("-k", key)])

    def type(self, text: str) -> None:
        self.run("wtype", "--", text)

    def move_pointer_away(self) -> None:
        """Puts the pointer in the screen's corner, where it covers no window."""
        self.command(f"seat {SEAT} cursor set 0 0")

    def click(self, x: int, y: int, button: int = 1) -> None:
        for command in (f"cursor set {x} {y}", f"cursor press button{button}",
                        f"cursor release button{button}"):
            self.command(f"seat {SEAT} {command}")


class WaylandWindow(Window):
    """A window sway shows, by its container id, addressed in client coordinates.
    Screenshots, waits and clicks are Window's, through the Wayland session."""

    session: WaylandSession  # type: ignore[assignment]
    id: int  # type: ignore[assignment]  # sway's container id

    def view(self) -> dict | None:
        return next((v for v in self.session.views() if v["id"] == self.id), None)

    def geometry(self) -> Rect:
        """The client area on the screen: sway's frame, and the window inside it."""
        view = self.view()
        if view is None:
            raise XSessionError(f"window {self.id} is gone")
        frame, inner = view["rect"], view["window_rect"]
        return Rect(frame["x"] + inner["x"], frame["y"] + inner["y"],
                    inner["width"], inner["height"])

    def focused(self) -> bool:
        view = self.view()
        return bool(view and view["focused"])

    def wait_focused(self) -> None:
        wait_until(self.focused, f"window {self.id} to have the focus",
                   on_timeout=self.session.failure_note)

    def visible(self) -> bool:
        view = self.view()
        return bool(view and view.get("visible"))

    def close(self) -> None:
        """Asks the window to close, as the title bar's close or a taskbar does."""
        self.session.command(f"[con_id={self.id}] kill")

    def wait_for(self, condition: Callable[[Screenshot], T], what: str,
                 timeout: float = TIMEOUT,
                 describe: Callable[[Screenshot], str] | None = None) -> T:
        """Takes screenshots of the client area until the condition holds. sway
        may still be framing and placing a new window: the area is read anew
        for every screenshot."""
        last: list[Screenshot] = []

        def look() -> T:
            last[:] = [self.screenshot(safe_name(what))]
            return condition(last[0])

        def explain(message: str) -> str:
            if last and describe:
                message += f"; last seen: {describe(last[0])}"
            return self.session.failure_note(message)

        return wait_until(look, what, timeout, explain)


class WaylandProgram(Program):
    """One run of a program in a Wayland session, and its main window."""

    session: WaylandSession  # type: ignore[assignment]
    window: WaylandWindow | None  # type: ignore[assignment]

    def wait_for_window(self, title: str, timeout: float = TIMEOUT) -> WaylandWindow:
        """Waits until this program shows one window of that title."""

        def look() -> WaylandWindow | None:
            if not self.running():
                raise AssertionError(self.session.failure_note(
                    f"{Path(self.process.args[0]).name} ended with status "
                    f"{self.process.returncode} before showing {title!r}"))
            found = [w for w in self.session.find_windows(title, self.pid) if w.visible()]
            return found[0] if len(found) == 1 else None

        return wait_until(look, f"window {title!r}", timeout, self.session.failure_note)


class WaylandTestCase(XSessionTestCase):
    """XSessionTestCase with a Wayland session for the class in place of the X one."""

    session: WaylandSession  # type: ignore[assignment]
    EXTRA_CONFIG = ""  # lines added to sway's configuration

    @classmethod
    def setUpClass(cls) -> None:  # XSessionTestCase's would start an X server
        cls.session = cls.enterClassContext(
            WaylandSession(*cls.SCREEN, cls.EXTRA_CONFIG, fonts=cls.FONTS))

