"""Long paragraphs in the real program, by real keys and real pastes: the
window keeps answering while a key is held in a paragraph of a megabyte;
what is typed into paragraphs of any length, anywhere in them, is exactly
the note the page keeps; and a paragraph with a run of thousands of letters
breaks it at the edge while the paragraphs beside it wrap at words, as they
do alone.

Notes of megabytes are pasted with Ctrl+V from a program that offers them
as the clipboard; the text is read back as a screen reader reads it
(AT-SPI), after paging away and back, so it is the page's note.
"""

from __future__ import annotations

import time
import unittest

from harness import pikkumerkki as app
from harness.accessibility import Atspi
from harness.pasting import paste
from harness.accessibility_case import AccessibilityTestCase
from harness.xsession import Rect

WORDS = "osta maitoa leipää ja voita soita äidille huomenna kokous kello kymmenen".split()


def paragraph(length: int) -> str:
    """One paragraph of words, no line break, of exactly that length."""
    text, i = [], 0
    size = 0
    while size < length:
        word = WORDS[i % len(WORDS)]
        text.append(word)
        size += len(word) + 1
        i += 7
    return " ".join(text)[:length]


class LongParagraphTest(AccessibilityTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.program.window.wait_active()
        self.note = self.note_box()

    def paste(self, text: str) -> None:
        paste(self.session, self.note, text)

    def test_typed_text_is_the_note(self):
        typed = "Typed here."
        cases = [(length, where) for length in (1_000, 100_000, 1_000_000)
                 for where in ("start", "middle", "end")]
        expected = {}
        for page, (length, where) in enumerate(cases, start=1):
            with self.subTest(length=length, where=where):
                if page > 1:
                    self.page_by_action("Seuraava sivu", page)
                text = paragraph(length)
                self.paste(text)
                caret = {"start": 0, "middle": length // 2, "end": length}[where]
                Atspi.Text.set_caret_offset(self.note, caret)
                self.reader.wait(lambda: Atspi.Text.get_caret_offset(self.note) == caret,
                                 f"the caret at {caret}")
                # By keys, in ASCII: a letter beyond it is typed by a key
                # that xdotool maps for it, which the first time may come
                # before the program has read the new map.
                self.session.type(typed)
                expected[page] = text[:caret] + typed + text[caret:]
                self.reader.wait(
                    lambda: Atspi.Text.get_character_count(self.note) == len(expected[page]),
                    "the typed text")
        # Each page keeps it, exactly: read back after paging away and back.
        for page in reversed(range(1, len(cases))):
            self.page_by_action("Edellinen sivu", page)
        for page in range(1, len(cases) + 1):
            with self.subTest(page=page):
                if page > 1:
                    self.page_by_action("Seuraava sivu", page)
                got = self.reader.text(self.note)
                self.assertEqual(len(got), len(expected[page]))
                self.assertTrue(got == expected[page], f"page {page} differs from what was typed")

    def test_a_held_key_in_a_megabyte_leaves_no_backlog(self):
        self.paste(paragraph(1_000_000))
        self.session.key("ctrl+Home")
        self.reader.wait(lambda: Atspi.Text.get_caret_offset(self.note) == 0, "the caret at 0")
        self.session.x("xdotool", "keydown", "Down")
        time.sleep(3)
        self.session.x("xdotool", "keyup", "Down")
        moved = Atspi.Text.get_caret_offset(self.note)
        self.assertGreater(moved, 1000, "the held key did not repeat")
        before = self.program.window.screenshot("before the letter").crop(app.TEXT_AREA)
        pressed = time.monotonic()
        self.session.key("X")
        shown = []

        def changed(shot) -> bool:
            if not app.same_text(shot.crop(app.TEXT_AREA), before):
                return True
            shown[:] = [time.monotonic()]  # the last look that did not show it
            return False

        self.program.window.wait_for(changed, "the letter typed after the held key")
        # The look before the one that showed the letter began this soon
        # after the press at the latest.
        waited = (shown[0] if shown else pressed) - pressed
        self.assertLess(waited, 0.2, f"the letter showed {waited * 1000:.0f} ms after its press")
        self.reader.wait(lambda: "X" in Atspi.Text.get_text(self.note, max(0, moved - 5),
                                                            moved + 5), "the X in the note")

    def test_a_run_breaks_at_the_edge_and_its_neighbours_wrap_at_words(self):
        ordinary = ("Tämä on tavallinen kappale, joka rivittyy sanojen kohdalta kuten "
                    "ennenkin, vaikka viereinen kappale on yhtä pitkää sanaa.")
        self.paste(ordinary)
        alone = self.program.window.wait_for(
            lambda shot: len(app.text_lines(shot)) >= 3 and shot, "the ordinary paragraph")
        lines_alone = app.text_lines(alone)
        self.page_by_action("Seuraava sivu", 2)
        self.paste(ordinary + "\nlyhyt " + "x" * 6000 + "\n" + ordinary)
        self.session.key("ctrl+Home")
        shot = self.program.window.wait_for(
            lambda s: len(app.text_lines(s)) > len(lines_alone) + 3 and s, "page 2 drawn")
        # The ordinary paragraph breaks into the same lines, to the pixel.
        height = lines_alone[-1].stop
        area = Rect(app.TEXT_AREA.x, app.TEXT_AREA.y, app.TEXT_AREA.width, height)
        self.assertTrue(app.same_text(shot.crop(area), alone.crop(area)),
                        "the ordinary paragraph wraps otherwise beside the run")
        # The word before the run stays on a line of its own, and every line
        # of the run reaches the edge.
        lines = app.text_lines(shot)
        run_lines = lines[len(lines_alone):]
        right = app.TEXT_AREA.width
        for number, line in enumerate(run_lines[:6]):
            row = Rect(app.TEXT_AREA.x, app.TEXT_AREA.y + line.start, app.TEXT_AREA.width,
                       line.stop - line.start)
            columns = shot.columns_not(row, app.YELLOW)
            if number == 0:
                self.assertLess(max(columns), right // 2, "'lyhyt' did not wrap at the word")
            else:
                self.assertGreater(max(columns), right - 24, f"line {number} of the run is short")


if __name__ == "__main__":
    unittest.main(verbosity=2)
