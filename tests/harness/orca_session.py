"""Orca, the screen reader, in a private X session: what a blind user hears.

Orca(session, bus) starts Debian's Orca on the session's accessibility bus
with a settings folder of its own and a debug log, in which Orca writes each
utterance on a "SPEECH OUTPUT" line whether or not it can reach a speech
server: no sound card is needed. A customization file in the settings folder
makes the log line-buffered, so that a test can wait for an utterance as it
is made.

Orca refuses to start while another Orca of the same user runs: it asks
`pgrep -u UID -x orca` through the shell. Each Orca here runs in a session of
its own and finds first on its PATH a pgrep that looks in that session only,
so these tests run beside each other and beside anybody's own Orca, and no
Orca sees, or ends, another.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import Callable

from .accessibility import AccessibilityBus
from .processes import TIMEOUT, Service, XSessionError, wait_until
from .xsession import XSession

# The words, then the voice settings Orca used, if it names them.
_SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(?:[\[{].*)?$")

# Looks for processes in the caller's own session only (pgrep --session 0).
_PGREP = '#!/bin/sh\nexec /usr/bin/pgrep --session 0 "$@"\n'

# Run by Orca as it starts: every line of its debug log is written at once.
_CUSTOMIZATIONS = """import orca.debug
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
"""

# Orca as it starts with no settings of its own speaks "Screen reader on." once ready.
_READY = "Screen reader on."


def utterance(line: str) -> str | None:
    """The words of one SPEECH OUTPUT line of the log, None for any other line."""
    match = _SPOKEN.search(line)
    if not match:
        return None
    # A key echo ends in its locking state, "tab " say: the words alone.
    return match.group(1).strip()


class Orca(Service):
    """One Orca for one AccessibilityBus; what it said, in order."""

    def __init__(self, session: XSession, bus: AccessibilityBus):
        super().__init__()
        self.session = session
        self.bus = bus
        self.log = Path()
        self._process = None

    def _start(self) -> None:
        folder = self.session.tmp / "orca"
        tools, prefs = folder / "bin", folder / "settings"
        tools.mkdir(parents=True)
        prefs.mkdir()
        (tools / "pgrep").write_text(_PGREP)
        (tools / "pgrep").chmod(0o755)
        (prefs / "orca-customizations.py").write_text(_CUSTOMIZATIONS)
        self.log = self.session.tmp / "orca-debug.log"
        self._process = self.start_logged(
            ["orca", "--debug-file", str(self.log), "--user-prefs", str(prefs)], "orca.log",
            {**self.session.private_home("orca"), **self.bus.env,
             "PATH": f"{tools}:/usr/bin:/bin", "GSETTINGS_BACKEND": "memory"})
        self.wait_for(lambda said: said == _READY, "Orca to start", timeout=2 * TIMEOUT)

    def utterances(self, since: int = 0) -> list[str]:
        """Everything Orca said since the given count of utterances."""
        try:
            lines = self.log.read_text(errors="replace").splitlines()
        except FileNotFoundError:
            return []
        said = [words for words in map(utterance, lines) if words is not None]
        return said[since:]

    def mark(self) -> int:
        """How many utterances there were so far, for utterances(since=...)."""
        return len(self.utterances())

    def wait_for(self, heard: Callable[[str], bool], what: str, since: int = 0,
                 timeout: float = TIMEOUT) -> str:
        """Waits until Orca says something that heard() accepts, and returns it."""

        def said() -> str | None:
            if self._process and self._process.poll() is not None:
                output = (self.session.tmp / "orca.log").read_text(errors="replace")
                raise XSessionError(f"Orca ended with status {self._process.returncode}: "
                                    f"{output[-2000:]}")
            return next((words for words in self.utterances(since) if heard(words)), None)

        return wait_until(said, what, timeout, lambda message: self.session.failure_note(
            f"{message}; Orca said {self.utterances(since)}"))

    def wait_said(self, pattern: str, since: int = 0, timeout: float = TIMEOUT) -> str:
        """Waits until Orca says words that match the regular expression (searched)."""
        found = re.compile(pattern)
        return self.wait_for(lambda words: bool(found.search(words)),
                             f"Orca to say /{pattern}/", since, timeout)
