"""Typing through a print failure: a print service that takes the connection
and never answers, so that the message that printing failed comes while the
user types in the note box. The message takes none of the keys: the note is
what was typed, Spaces and all, the focus stays in the note box, and the
message stays open to be read.

The case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

import socket
import tempfile
import threading
from pathlib import Path

from harness import keys
from harness import pikkumerkki as app
from harness.keys import MAIN, KeysTestCase, note_name

MENU, FAILED = app.MENU_TITLE, app.PRINT_FAILED_TITLE
WORD = " kymmenen"  # typed until the message comes: the print service's time limit is 5 s
MORE = " kertaa kymmenen on sata"
TYPING_DELAY_MS = 40


class SilentService:
    """A print service that takes every connection and never says a word."""

    def __init__(self, path: str):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.bind(path)
        self.socket.listen(8)
        self.taken: list[socket.socket] = []
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self) -> None:
        while True:
            try:
                self.taken.append(self.socket.accept()[0])
            except OSError:
                return

    def close(self) -> None:
        self.socket.close()
        for connection in self.taken:
            connection.close()


class TypingThroughAPrintFailureTest(KeysTestCase):
    def start(self, argv, window_name, env=None):
        path = str(Path(tempfile.mkdtemp(dir=self.session.tmp)) / "silent.sock")
        service = SilentService(path)
        self.addCleanup(service.close)
        return super().start(argv, window_name, {"CUPS_SERVER": path, **(env or {})})

    def test_typing_through_the_message(self):
        menu = self.open_menu()
        menu.click_in(app.TULOSTA)
        # Back to the note, at the end of its line, beside the menu window.
        self.window.click(app.TEXT1.right - 6, app.TEXT1.y + 6)
        self.window.wait_active()
        typed = ""
        message = lambda: self.session.find_windows(FAILED, visible_only=True)  # noqa: E731
        while not message():
            self.assertLess(len(typed), 400, "no message that printing failed")
            self.session.x("xdotool", "type", "--delay", str(TYPING_DELAY_MS), WORD)
            typed += WORD
        # And on, with the message there: Spaces too.
        self.session.x("xdotool", "type", "--delay", str(TYPING_DELAY_MS), MORE)
        typed += MORE
        seen = self.seen()
        self.assertEqual(seen.windows, sorted((MAIN, MENU, FAILED)))
        self.assertEqual(seen.focus, f"{MAIN}: {note_name(2)}")
        self.assertEqual(seen.notes, self.notes_with({2: keys.NOTES[2] + typed}))


if __name__ == "__main__":
    keys.run()
