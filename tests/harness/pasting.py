"""Pasting as a person pastes: the text offered as the X clipboard by a
program of its own (tests/e2e/clipboard_owner), Ctrl+V in the program under
test, and the paste awaited as a screen reader sees it arrive. And other
programs as careless or hostile ones are: a clipboard owner and a drag
source that stall, trickle, lie or die (tests/e2e/hostile_client), and a
watch on the window's paints while they do."""

from __future__ import annotations

import subprocess
import threading
import time

from .accessibility import Atspi
from .built import built
from .xsession import XSession, wait_until

CLIPBOARD_OWNER = built("CLIPBOARD_OWNER", "tests/e2e/clipboard_owner")


def paste(session: XSession, note: Atspi.Accessible, text: str, grows_by: int | None = None) -> None:
    """Offers the text as the clipboard, presses Ctrl+V and waits until the
    note box holds that many more characters (the text's length unless told:
    line ends may arrive in fewer)."""
    count = Atspi.Text.get_character_count(note)
    path = session.tmp / "clipboard.txt"
    path.write_text(text, encoding="utf-8")
    owner = subprocess.Popen([str(CLIPBOARD_OWNER), str(path)], env=session.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        if owner.stdout.readline().strip() != b"ready":
            raise AssertionError(f"{CLIPBOARD_OWNER.name} did not take the clipboard")
        session.key("ctrl+v")
        wanted = count + (len(text) if grows_by is None else grows_by)
        wait_until(lambda: Atspi.Text.get_character_count(note) >= wanted,
                   f"a paste of {len(text)} characters", timeout=60,
                   on_timeout=session.failure_note)
    finally:
        owner.terminate()
        owner.communicate()


# --- other programs as careless or hostile ones are (tests/e2e/hostile_client) ---

HOSTILE_CLIENT = built("HOSTILE_CLIENT", "tests/e2e/hostile_client")


class HostileOwner:
    """A program that owns the clipboard (or PRIMARY) and answers as `how`
    says (hostile_client's list), for as long as the block lasts."""

    def __init__(self, session: XSession, how: str, text: str = "teksti",
                 selection: str = "CLIPBOARD"):
        path = session.tmp / f"offered-{selection}.txt"
        path.write_text(text, encoding="utf-8")
        self.process = session.spawn([str(HOSTILE_CLIENT), "owner", selection, how, str(path)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if self.process.stdout.readline().strip() != b"ready":
            raise AssertionError(f"{HOSTILE_CLIENT.name} did not take the {selection}")

    def __enter__(self) -> HostileOwner:
        return self

    def __exit__(self, *exc_info) -> None:
        self.process.kill()
        self.process.communicate()


class HostileDrag:
    """A program that drags its text onto a window, at a point on the
    screen, and serves the drop as `how` says; what it saw is read back."""

    def __init__(self, session: XSession, window: str, point: tuple[int, int], how: str,
                 text: str = "teksti"):
        path = session.tmp / "dragged.txt"
        path.write_text(text, encoding="utf-8")
        self.process = session.spawn(
            [str(HOSTILE_CLIENT), "drag", window, str(point[0]), str(point[1]), how, str(path)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.said: list[str] = []

    def wait_for(self, prefix: str, timeout: float = 30) -> str:
        """The next line it says that starts with prefix."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                raise AssertionError(f"{HOSTILE_CLIENT.name} ended: "
                                     f"{self.said} {self.process.stderr.read()}")
            self.said.append(line.strip())
            if line.startswith(prefix):
                return line.strip()
        raise AssertionError(f"{HOSTILE_CLIENT.name} did not say {prefix!r}: {self.said}")

    def __enter__(self) -> HostileDrag:
        return self

    def __exit__(self, *exc_info) -> None:
        self.process.kill()
        self.process.communicate()


class PaintWatch:
    """The X server's reports of drawing in a window, as they come."""

    def __init__(self, session: XSession, window: str):
        self.process = session.spawn([str(HOSTILE_CLIENT), "watch", window],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.process.stdout.readline().strip() != "watching":
            raise AssertionError(f"{HOSTILE_CLIENT.name} does not watch {window}")
        self.paints: list[float] = []  # seconds on the monotonic clock
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        for line in self.process.stdout:
            if line.startswith("paint "):
                self.paints.append(int(line.split()[1]) / 1000)

    def longest_gap(self, start: float, end: float) -> float:
        """The longest time from start to end with no paint in the window."""
        times = [start] + [t for t in self.paints if start < t < end] + [end]
        return max(later - earlier for earlier, later in zip(times, times[1:]))

    def close(self) -> None:
        self.process.kill()
        self.process.communicate()
