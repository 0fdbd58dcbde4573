"""A note is what was typed: no-break spaces stay no-break spaces, and a line
end in any form, or typed with Shift+Enter, stays a line break of the note;
read back as a screen reader reads it, after paging away and back."""

from __future__ import annotations

import unittest

from harness.pasting import paste
from harness.accessibility_case import AccessibilityTestCase


class TextAsTypedTest(AccessibilityTestCase):
    def test_no_break_spaces_and_line_ends_are_kept(self):
        self.program.window.wait_active()
        note = self.note_box()
        paste(self.session, note, "10\u00a0€ ja 5\u202f%\r\nkaksi\u2028kolme", grows_by=22)
        self.session.key("shift+Return")
        self.session.type("loppu")
        kept = "10\u00a0€ ja 5\u202f%\nkaksi\nkolme\nloppu"
        self.reader.wait(lambda: len(self.reader.text(note)) == len(kept), "the typed text")
        self.page_by_action("Seuraava sivu", 2)
        self.wait_text(note, "")
        self.page_by_action("Edellinen sivu", 1)
        self.wait_text(note, kept)


if __name__ == "__main__":
    unittest.main(verbosity=2)
