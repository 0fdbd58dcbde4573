"""What every session of the tests has, X or Wayland: a folder, the
environment its programs get (nothing of the machine's desktop, its own
fonts), a fresh home for each program, and the artefacts of a failed test.

A session is a Service: it stops what it started when it ends.
"""

from __future__ import annotations

import contextlib
import os
import re
import subprocess
import tempfile
from pathlib import Path
from typing import Iterator, Sequence

from . import fonts as session_fonts
from .processes import Artefacts, Service, XSessionError, die_with_parent, safe_name, stop

# Qt, desktop, printer and font settings of the test machine that must not
# reach the programs (a test that prints gives its own print service in the
# program's env).
_FOREIGN_ENVIRONMENT = re.compile(
    r"(DISPLAY|WAYLAND_.*|XAUTHORITY|XDG_.*|QT_.*|DBUS_.*|SESSION_MANAGER|DESKTOP_SESSION"
    r"|GTK_.*|GDK_.*|LC_.*|LANG|LANGUAGE|CUPS_.*|LPDEST|PRINTER|"
    + session_fonts.FOREIGN_ENVIRONMENT + ")"
)


class Session(Service):
    """The part of a session its kind does not change. A subclass sets tmp
    and env as it starts, names the class of its programs (program_type)
    and takes screenshots (screenshot)."""

    program_type: type  # harness.xsession's Program, or a subclass of it

    def __init__(self, fonts: str = "dejavu") -> None:
        super().__init__()
        self.session = self
        self.fonts = fonts
        self.tmp = Path()
        self.env: dict[str, str] = {}  # what a program needs to reach the session
        self.artefacts: Artefacts | None = None  # set per test by XSessionTestCase
        self.processes: list[subprocess.Popen] = []  # the servers that make the session

    @property
    def crashes(self) -> Path:
        """Where the session's programs write the stack of a crash (harness.crashes)."""
        return self.tmp / "crashes"

    def program_environment(self) -> dict[str, str]:
        """What the session's programs get besides its own variables: its
        fonts, and a folder for the stack of a crash."""
        self.crashes.mkdir(exist_ok=True)
        return {**self.pinned_fonts(self.tmp, self.fonts),
                "PIKKUMERKKI_CRASH_TRACE": str(self.crashes)}

    @staticmethod
    def clean_environment(**extra: str) -> dict[str, str]:
        env = {k: v for k, v in os.environ.items() if not _FOREIGN_ENVIRONMENT.fullmatch(k)}
        env["LANG"] = "C.UTF-8"
        env.update(extra)
        return env

    @staticmethod
    def pinned_fonts(folder: Path, fonts: str) -> dict[str, str]:
        """The environment of a session whose programs see that set of fonts
        only; a program without a home of its own keeps fontconfig's cache
        in the session's folder."""
        cache = folder / "cache"
        cache.mkdir(mode=0o755, exist_ok=True)
        return {**session_fonts.pin(folder / "fonts", fonts), "XDG_CACHE_HOME": str(cache)}

    def private_home(self, name: str) -> dict[str, str]:
        """A fresh HOME and XDG folders (the runtime folder mode 0700) for one process."""
        home = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=self.tmp))
        dirs = {"XDG_CONFIG_HOME": "config", "XDG_CACHE_HOME": "cache",
                "XDG_DATA_HOME": "data", "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "run"}
        for folder in dirs.values():
            (home / folder).mkdir(mode=0o700)
        (home / "run").chmod(0o700)  # mkdir's mode is masked by the umask
        env = {key: str(home / folder) for key, folder in dirs.items()}
        env.update(HOME=str(home), XDG_CONFIG_DIRS="/etc/xdg", XDG_DATA_DIRS="/usr/share")
        return env

    def spawn(self, argv: Sequence[str], env: dict[str, str] | None = None,
              **popen: object) -> subprocess.Popen:
        """Starts a process in this session, in its own process group."""
        popen.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.Popen(list(argv), env={**self.env, **(env or {})},
                                start_new_session=True, preexec_fn=die_with_parent, **popen)

    @contextlib.contextmanager
    def program(self, argv: Sequence[str], window_name: str,
                env: dict[str, str] | None = None) -> Iterator:
        """Runs a program with a fresh HOME until the block ends, and finds its window."""
        name = safe_name(Path(argv[0]).name)
        descriptor, log_name = tempfile.mkstemp(prefix=f"{name}-", suffix=".log", dir=self.tmp)
        log_path = Path(log_name)
        with os.fdopen(descriptor, "wb") as log:
            process = self.spawn(argv, env={**self.private_home(name), **(env or {})},
                                 stdout=log, stderr=log)
        program = self.program_type(self, process, log_path)
        if self.artefacts:
            self.artefacts.add_log(log_path)
        try:
            program.window = program.wait_for_window(window_name)
            yield program
        finally:
            stop(process)

    def failure_note(self, message: str) -> str:
        """Keeps the artefacts (and the whole screen now) and names their folder in the message."""
        if self.artefacts:
            with contextlib.suppress(XSessionError, OSError):
                self.screenshot("failure")
            message += f"\nscreenshots and logs kept in {self.artefacts.save()}"
        return message
