"""The X server dying under the program: every test has a session of its own,
and kills its server.

The program runs in a folder of its own with core files allowed (as far as
the hard limit lets the test raise it), so a crash would leave its core
there. However it meets the loss, it must end by itself, with status 1, its
message on stderr, and no signal, no core file and no sanitizer report.
"""

from __future__ import annotations

import contextlib
import os
import re
import signal
import socket
import threading
import tempfile
import unittest
from pathlib import Path

from . import pikkumerkki as app
from .xsession import Program, Window, XSession, XSessionTestCase

# What the program says when its display goes, and when it cannot start without one.
DISPLAY_LOST = "Pikkumerkki: yhteys näyttöön katkesi"
NOT_STARTED = "Pikkumerkki: ohjelma ei voinut käynnistyä"
ENDS = 15.0  # seconds from the server's end to the program's, at most

# What a sanitizer writes when it finds a fault.
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|DEADLYSIGNAL")

# Runs the program in the given folder with core files allowed.
_LAUNCH = ('cd "$1" && { ulimit -c unlimited 2>/dev/null || ulimit -c "$(ulimit -H -c)"; } '
           '&& exec "$0"')


class DisplayLossTestCase(XSessionTestCase):
    """A fresh X session for each test, since each test kills its server."""

    @classmethod
    def setUpClass(cls) -> None:
        pass  # no session shared by the class

    def setUp(self) -> None:
        self.session = self.enterContext(XSession(*self.SCREEN))
        self._keep_the_display_number()
        super().setUp()
        self.folder = Path(tempfile.mkdtemp(prefix="cwd-", dir=self.session.tmp))
        self.process = None
        self.log: Path | None = None

    def program_env(self) -> dict[str, str]:
        # No print service unless the test gives one.
        return {"CUPS_SERVER": str(self.session.tmp / "no-print-service")}

    def launch(self, env: dict[str, str] | None = None) -> Program:
        """Starts the program without waiting for its window."""
        descriptor, name = tempfile.mkstemp(prefix="pikkumerkki-", suffix=".log",
                                            dir=self.session.tmp)
        self.log = Path(name)
        self.session.artefacts.add_log(self.log)
        with os.fdopen(descriptor, "wb") as log:
            process = self.session.spawn(
                ["sh", "-c", _LAUNCH, str(app.BINARY), str(self.folder)],
                env={**self.session.private_home("pikkumerkki"), **self.program_env(),
                     **(env or {})},
                stdout=log, stderr=log)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.process = Program(self.session, process, self.log)
        return self.process

    def launch_and_wait(self) -> Window:
        """Starts the program and waits for its main window; checks that the
        program has turned core files off for itself."""
        program = self.launch()
        window = program.wait_for_window(app.MAIN_TITLE)
        window.wait_active()
        self.assertEqual(self.core_limit(program.pid), "0", "core files are off")
        return window

    @staticmethod
    def core_limit(pid: int) -> str:
        limits = Path(f"/proc/{pid}/limits").read_text()
        return re.search(r"^Max core file size\s+(\S+)", limits, re.MULTILINE).group(1)

    def kill_display(self) -> None:
        server = self.session.processes[0]
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()

    def _keep_the_display_number(self) -> None:
        """Once the X server has ended, however it was killed (by the test, or
        by the program's preloaded library), its display number stays taken
        until the test ends: a program of this test still on its way to the
        server must not find another test's X server there, which -displayfd
        would give the number to at once. Its abstract socket is bound and
        never listened on: a connection is refused, as by no server, and a
        new server cannot make its own socket of that name."""
        server = self.session.processes[0]
        taken = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        name = f"\0/tmp/.X11-unix/X{self.session.display.lstrip(':')}"

        def take_when_it_ends() -> None:
            server.wait()
            with contextlib.suppress(OSError):  # the socket was closed: the test ended
                taken.bind(name)

        threading.Thread(target=take_when_it_ends, daemon=True).start()
        self.addCleanup(taken.close)

    def assert_ends_cleanly(self, expected=(DISPLAY_LOST,)) -> str:
        """Waits for the program to end; checks how it ended; returns its output."""
        status = self.process.wait_exit(ENDS)
        output = self.log.read_text(errors="replace")
        self.assertIsNone(SANITIZER_REPORT.search(output), output[-3000:])
        self.assertEqual(status, 1, f"ended with status {status}"
                         + (f" (signal {-status})" if status < 0 else "") + "\n" + output[-3000:])
        self.assertTrue(any(message in output for message in expected), output[-3000:])
        self.assertEqual(os.listdir(self.folder), [], "the program left files (a core?)")
        return output

    def click(self, window: Window, control: app.Rect) -> None:
        window.click_in(control)

    def open_menu_and_about(self, main: Window) -> None:
        self.click(main, app.COMMAND3)
        menu = self.process.wait_for_window(app.MENU_TITLE)
        menu.wait_active()
        self.click(menu, app.TIETOJA)
        self.process.wait_for_window(app.ABOUT_TITLE).wait_active()


def run() -> None:
    unittest.main(verbosity=2)
