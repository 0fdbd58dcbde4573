"""Processes of the tests' sessions: starting, waiting for and stopping them.

Service is what every session and every service in one is built on (an X
server, a compositor, a session bus, an input method, a screen reader): what
it starts is stopped again, in reverse order, when it stops or when starting
it fails halfway, and the output of each process it starts goes to a log in
the session's folder that a failed test keeps. wait_until is the one way the
harness waits: it polls a condition with a short interval, and its timeout
is only an upper bound.
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import time
from pathlib import Path
from typing import TYPE_CHECKING, Callable, Sequence, TypeVar

from .crashes import symbolized, traces

if TYPE_CHECKING:
    from PIL import Image

T = TypeVar("T")

POLL_INTERVAL = 0.02  # seconds between two looks at a condition
TIMEOUT = float(os.environ.get("XSESSION_TIMEOUT", "10"))  # upper bound of every wait
TOOL_TIMEOUT = 20.0  # upper bound of one X tool run


class XSessionError(RuntimeError):
    """The session itself failed: a server, window manager, service or tool did not work."""


def run_tool(argv: Sequence[str], env: dict[str, str], check: bool = True) -> str:
    """Runs a tool of a session with that environment and returns what it printed."""
    try:
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TOOL_TIMEOUT)
    except subprocess.TimeoutExpired as error:
        raise XSessionError(f"{' '.join(argv)} did not finish") from error
    if check and done.returncode != 0:
        raise XSessionError(f"{' '.join(argv)} failed ({done.returncode}): {done.stderr}")
    return done.stdout


def wait_until(condition: Callable[[], T], what: str, timeout: float = TIMEOUT,
               on_timeout: Callable[[str], str] | None = None) -> T:
    """Polls the condition until it returns something true, and returns that.

    On timeout raises AssertionError naming what was waited for; on_timeout may
    add to the message (the last value seen, where artefacts are kept)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            message = f"timed out after {timeout:g} s waiting for {what}"
            raise AssertionError(on_timeout(message) if on_timeout else message)
        time.sleep(POLL_INTERVAL)


def read_announcement(read_end: int, silent: Callable[[], str], ended: Callable[[], str]) -> str:
    """The line a starting server writes on a pipe once it is ready (Xvfb its
    display, dbus-daemon its address), stripped; the pipe is closed after.
    Raises XSessionError with silent() when no line comes in time, or with
    ended() when the pipe closes first."""
    line = b""
    deadline = time.monotonic() + TIMEOUT
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([pipe], [], [], left)[0]:
                raise XSessionError(silent())
            chunk = pipe.read(256)
            if not chunk:
                raise XSessionError(ended())
            line += chunk
    return line.decode().strip()


def die_with_parent() -> None:
    # A child of a harness that is killed (a ctest timeout) must not outlive it.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def stop(process: subprocess.Popen, grace: float = 5.0) -> None:
    """Ends a child and the rest of its process group: SIGTERM, SIGKILL after the grace time."""
    if process.returncode is not None:
        return  # reaped already: its process and group ids may be another's by now
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class Artefacts:
    """The screenshots and logs of one test, and the stacks of the program's
    crashes during it, written to its folder only when it fails."""

    def __init__(self, folder: Path, keep_last: int = 4, crashes: Path | None = None):
        self.folder = folder
        self._keep_last = keep_last
        self._images: list[tuple[str, Image.Image]] = []
        self._logs: list[Path] = []
        self._count = 0
        # The session's crash folder (harness.crashes), and what it held before.
        self._crashes = crashes
        self._crashed_before = set(traces(crashes)) if crashes else set()
        self.backtraces: list[Path] = []  # written by save()
        shutil.rmtree(folder, ignore_errors=True)  # what an earlier run left

    def remember(self, label: str, image: Image.Image) -> None:
        """Holds a screenshot in memory; only the last few are kept."""
        self._count += 1
        self._images.append((f"{self._count:03d}-{label}", image))
        del self._images[:-self._keep_last]

    def add_log(self, path: Path) -> None:
        self._logs.append(path)

    def save(self) -> Path:
        """Writes what is held to the folder, and returns the folder."""
        self.folder.mkdir(parents=True, exist_ok=True)
        for name, image in self._images:
            image.save(self.folder / f"{safe_name(name)}.png")
        for log in self._logs:
            if log.exists():
                shutil.copy(log, self.folder / log.name)
        for pid, trace in sorted(traces(self._crashes).items()) if self._crashes else ():
            if pid not in self._crashed_before:
                backtrace = self.folder / f"backtrace-{pid}.txt"
                backtrace.write_text(symbolized(trace.read_text(errors="replace")))
                if backtrace not in self.backtraces:
                    self.backtraces.append(backtrace)
        return self.folder


def safe_name(name: str) -> str:
    """A name as a file name: what is not a letter, digit, dot, dash or underscore as "_"."""
    return re.sub(r"[^A-Za-z0-9._-]+", "_", name)[:80]


class Service(contextlib.AbstractContextManager):
    """Something the tests start and stop: a session, or a service in one.

    A subclass starts itself in _start(), registering on self.stack what it
    must undo; everything registered is undone, last first, when it stops,
    or at once when _start() fails. session is the session it runs in (a
    session is its own): its folder holds the logs, its artefacts keep them
    for a failed test, its spawn() starts the processes."""

    session: Service

    def __init__(self) -> None:
        self.stack = contextlib.ExitStack()

    def _start(self) -> None:
        raise NotImplementedError

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stack.close()
            raise
        return self

    def __exit__(self, *exc_info) -> None:
        self.stack.close()

    def open_log(self, name: str):
        """A log file in the session's folder, closed when this stops and kept
        with the artefacts of a failed test."""
        path = Path(self.session.tmp) / name
        log = open(path, "wb")
        self.stack.callback(log.close)
        if getattr(self.session, "artefacts", None):
            self.session.artefacts.add_log(path)
        return log

    def start_logged(self, argv: Sequence[str], log_name: str, env: dict[str, str] | None = None,
                     **popen: object) -> subprocess.Popen:
        """Starts a process in the session, its output in the log named, stopped
        (with its process group) when this stops."""
        log = self.open_log(log_name)
        process = self.session.spawn(argv, env=env, stdout=log, stderr=log, **popen)
        self.stack.callback(stop, process)
        return process

    def log_text(self, name: str) -> str:
        """The end of a log of the session, for a message."""
        try:
            return (Path(self.session.tmp) / name).read_text(errors="replace")[-2000:] \
                or "(no output)"
        except OSError:
            return "(no log)"
