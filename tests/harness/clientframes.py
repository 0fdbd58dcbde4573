"""Wayland compositors that frame no window, so that every program draws its
own frame: weston with its headless backend, and GNOME's mutter.

A ClientFramesSession runs one of them at a given scale, as the unprivileged
user nobody when the caller is root (as the Wayland harness runs sway), in a
folder of its own, beside an X session that the caller gives: its programs
find their session bus and screen reader there, and mutter shows its output
in a window of that X server (headless, mutter's output reaches nobody but a
screen-cast stream, which needs a media server). screenshot() is the
compositor's whole output: weston's own screenshot tool, or the X server's
picture of mutter's window.
"""

from __future__ import annotations

import os
import pwd
import re
import subprocess
import tempfile
from pathlib import Path

from PIL import Image

from .processes import (TOOL_TIMEOUT, Service, XSessionError, die_with_parent, run_tool, stop,
                        wait_until)
from .screen import Rect
from .waylandsession import UNPRIVILEGED_USER
from .xsession import XSession

# weston: no panel (its clock would change the picture), a plain background,
# no animations; its screenshots allowed (--debug).
_WESTON_INI = """[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff204060
animation=none
close-animation=none
startup-animation=none
focus-animation=none
locking=false
"""

COMPOSITORS = ("weston", "mutter")


class ClientFramesSession(Service):
    """One compositor (weston or mutter) with an output of width x height
    logical pixels at the scale, beside the X session x."""

    def __init__(self, compositor: str, x: XSession, width: int = 800, height: int = 600,
                 scale: int = 1):
        if compositor not in COMPOSITORS:
            raise ValueError(compositor)
        super().__init__()
        self.session = x
        self.compositor, self.x, self.scale = compositor, x, scale
        self.size = (width, height)
        self.tmp = Path()
        self.env: dict[str, str] = {}  # what a Wayland program needs to find the compositor
        self._process: subprocess.Popen | None = None

    @property
    def log(self) -> Path:
        return self.tmp / f"{self.compositor}.log"

    def _start(self) -> None:
        # A folder nobody may reach, outside the X session's.
        self.tmp = Path(self.stack.enter_context(
            tempfile.TemporaryDirectory(prefix=f"{self.compositor}-session-")))
        user = pwd.getpwnam(UNPRIVILEGED_USER) if os.geteuid() == 0 else None
        runtime, home = self.tmp / "run", self.tmp / "home"
        for path in (runtime, home):
            path.mkdir(mode=0o700)
        (self.tmp / "weston.ini").write_text(_WESTON_INI)
        prefix: list[str] = []
        if user:
            self.tmp.chmod(0o711)
            for path in (runtime, home, self.tmp / "weston.ini"):
                os.chown(path, user.pw_uid, user.pw_gid)
            prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                      "--clear-groups", "--"]
        socket = f"wayland-{self.compositor}"
        width, height = self.size
        env = {**self.x.env, "HOME": str(home), "XDG_RUNTIME_DIR": str(runtime),
               "XDG_CACHE_HOME": str(home / "cache"), "GSETTINGS_BACKEND": "memory"}
        if self.compositor == "weston":
            env.pop("DISPLAY", None)
            argv = ["weston", "--backend=headless-backend.so", "--use-pixman",
                    f"--width={width}", f"--height={height}",
                    f"--scale={self.scale}", f"--socket={socket}", "--debug",
                    f"--config={self.tmp / 'weston.ini'}"]
        else:
            if user:  # the X server lets in its own user only
                self.x.x("xhost", f"+si:localuser:{UNPRIVILEGED_USER}")
            env.update(MUTTER_DEBUG_DUMMY_MODE_SPECS=f"{width * self.scale}x{height * self.scale}",
                       MUTTER_DEBUG_DUMMY_MONITOR_SCALES=str(self.scale))
            argv = ["dbus-run-session", "--", "mutter", "--nested", "--wayland", "--no-x11",
                    f"--wayland-display={socket}"]
        log = open(self.log, "wb")
        self.stack.callback(log.close)
        if self.x.artefacts:
            self.x.artefacts.add_log(self.log)
        self._process = subprocess.Popen(prefix + argv, env=env, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=log, start_new_session=True,
                                         preexec_fn=die_with_parent)
        self.stack.callback(stop, self._process)

        def listening() -> bool:
            if self._process.poll() is not None:
                raise XSessionError(f"{self.compositor} ended with status "
                                    f"{self._process.returncode}: {self.log.read_text(errors='replace')[-2000:]}")
            return (runtime / socket).exists() and self._answers()

        self.env = {"WAYLAND_DISPLAY": str(runtime / socket), "XDG_SESSION_TYPE": "wayland",
                    "QT_QPA_PLATFORM": "wayland"}
        wait_until(listening, f"{self.compositor} to take clients")

    def _answers(self) -> bool:
        """The compositor shows its output: a first screenshot can be had."""
        try:
            return self.screenshot().size == (self.size[0] * self.scale,
                                              self.size[1] * self.scale)
        except XSessionError:
            return False

    def _mutter_window(self) -> Rect:
        """Where mutter's window of its output's size lies on the X screen."""
        width, height = (side * self.scale for side in self.size)
        tree = run_tool(["xwininfo", "-root", "-tree"], self.x.env)
        for match in re.finditer(r"\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree):
            if (int(match[1]), int(match[2])) == (width, height):
                return Rect(int(match[3]), int(match[4]), width, height)
        raise XSessionError("mutter shows no window")

    def screenshot(self) -> Image.Image:
        """The compositor's whole output now, in its pixels."""
        if self.compositor == "weston":
            folder = Path(tempfile.mkdtemp(prefix="shot-", dir=self.tmp))
            try:
                subprocess.run(["weston-screenshooter"], env={**self.x.env, **self.env},
                               cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=TOOL_TIMEOUT)
            except subprocess.TimeoutExpired as error:
                raise XSessionError("weston-screenshooter did not finish") from error
            shots = sorted(folder.glob("*.png"))
            if not shots:
                raise XSessionError("weston took no screenshot")
            with Image.open(shots[-1]) as shot:
                image = shot.convert("RGB")
            if self.x.artefacts:
                self.x.artefacts.remember(f"{self.compositor}-{self.scale}", image)
            return image
        # mutter's window on the X server, wherever the window manager put it.
        return self.x.screenshot(f"{self.compositor}-{self.scale}", self._mutter_window()).image
