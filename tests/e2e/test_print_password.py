"""Typing through a printer's question for a password: the program's private
print service has a queue to a print server that asks a user name and
password of every job (tests/harness/cups.py: PasswordServer), so that the
question comes while the user types in the note box. It takes none of the
keys: the note is what was typed, the focus stays in the note box. Then the
user goes to it, gives the name and the password, and the notebook prints
on the print server as it was at the press. As root only: the print server's user
lives in its own mount namespace.

The case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

import os
import time
import unittest

from harness import cups, keys
from harness import pikkumerkki as app
from harness.keys import MAIN, KeysTestCase, note_name
from harness.xsession import wait_until

QUESTION = "Kirjautuminen tulostimelle"
WORD = " kymmenen"  # typed until the question comes: CUPS's backend asks within seconds
MORE = " kertaa kymmenen on sata"
TYPING_DELAY_MS = 40


class TypingThroughAPasswordQuestionTest(KeysTestCase):
    @classmethod
    def setUpClass(cls) -> None:
        if os.geteuid() != 0:
            raise unittest.SkipTest("the print server's user needs a mount namespace: root only")
        super().setUpClass()
        cls.server = cls.enterClassContext(cups.PasswordServer())
        cls.printing = cls.enterClassContext(cups.PrivateCups())
        cls.printing.add_remote_queue(cls.server)

    def start(self, argv, window_name, env=None):
        return super().start(argv, window_name,
                             {**self.printing.client_env(base={}), **(env or {})})

    def test_typing_through_the_question(self):
        menu = self.open_menu()
        menu.click_in(app.TULOSTA)
        # Back to the note, at the end of its line, beside the menu window.
        self.window.click(app.TEXT1.right - 6, app.TEXT1.y + 6)
        self.window.wait_active()
        typed = ""
        question = lambda: self.session.find_windows(QUESTION, visible_only=True)  # noqa: E731
        while not question():
            self.assertLess(len(typed), 600, "no question for the password")
            self.session.x("xdotool", "type", "--delay", str(TYPING_DELAY_MS), WORD)
            typed += WORD
        # And on, with the question there.
        self.session.x("xdotool", "type", "--delay", str(TYPING_DELAY_MS), MORE)
        typed += MORE
        seen = self.seen()
        self.assertEqual(seen.windows, sorted((MAIN, app.MENU_TITLE, QUESTION)))
        self.assertEqual(seen.focus, f"{MAIN}: {note_name(2)}")
        self.assertEqual(seen.notes, self.notes_with({2: keys.NOTES[2] + typed}))

        # The user goes to it: the password first, the name filled in as the
        # desktop's, which is not the print server's; then Enter prints.
        [window] = question()
        geometry = window.geometry()
        window.click(geometry.width // 2, 10)
        window.wait_active()
        self.session.key("shift+Tab")
        self.session.key("ctrl+a")
        self.session.type(cups.PASSWORD_USER)
        self.session.key("Tab")
        self.session.type(cups.PASSWORD)
        self.session.key("Return")

        deadline = time.monotonic() + 60
        while not (jobs := self.server.jobs()) or any(
                job.state not in cups.TERMINAL for job in jobs):
            self.assertLess(time.monotonic(), deadline, "the job never reached the print server")
            time.sleep(0.2)
        [job] = self.server.collect()
        self.assertEqual(job.state, cups.COMPLETED)
        # The notebook as it was at the press.
        printed = [line.strip() for page in cups.read_pages(job.pdf) for line in page
                   if line.strip()]
        self.assertEqual(printed[1:], [keys.NOTES[1], keys.NOTES[2]])
        wait_until(lambda: not question(), "the question to go")


if __name__ == "__main__":
    keys.run()
