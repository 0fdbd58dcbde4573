"""The note box's text as a screen reader reads it through AT-SPI, beside
Qt's own plain text box in a bare program, in the same X session: the
characters, words, sentences and lines at, before and after an offset, held
to AT-SPI's definitions in a table; the look of the text; where the
characters stand.

AT-SPI's definitions: a word (WORD_START) runs from the start of the word at
or before the offset to the next word's start, with the spaces and marks
after it; a sentence (SENTENCE_START) likewise; a line (LINE_START) from its
start to the next line's, with the break it ends at. Qt 6.4's bridge asks
the program the same question for the _END kinds as for the _START ones, so
those get the same answer.
"""

from __future__ import annotations

import unittest

from gi.repository import Atspi

from harness.accessibility import Role, insert_text
from harness.accessibility_case import AccessibilityTestCase
from harness.built import built

PLAIN_TEXT_BOX = built("PLAIN_TEXT_BOX", "tests/desktop/plain_text_box")
PLAIN_TITLE = "Qt:n tekstilaatikko"

B = Atspi.TextBoundaryType
TEXT = "Osta maitoa. Sitten kotiin!\n\n  Kaksi sanaa "
# 0    5      12 13     20     27 29 31    37    43

# (kind, offset, which, expected text, start, end, Qt's box gives the same).
# which: "at", "before" or "after" the offset.
ROWS = [
    (B.CHAR, 0, "at", "O", 0, 1, True),
    (B.CHAR, 27, "at", "\n", 27, 28, True),
    (B.CHAR, 28, "at", "\n", 28, 29, True),
    (B.CHAR, 43, "at", "", 43, 43, True),  # the end of the text: no character
    (B.CHAR, 43, "before", " ", 42, 43, False),
    (B.CHAR, 0, "after", "s", 1, 2, True),
    (B.WORD_START, 0, "at", "Osta ", 0, 5, False),
    (B.WORD_START, 4, "at", "Osta ", 0, 5, False),  # a space: the word before it
    (B.WORD_START, 11, "at", "maitoa. ", 5, 13, False),  # a full stop, likewise
    (B.WORD_START, 26, "at", "kotiin!\n\n  ", 20, 31, False),
    (B.WORD_START, 28, "at", "kotiin!\n\n  ", 20, 31, False),  # the empty line
    (B.WORD_START, 31, "at", "Kaksi ", 31, 37, False),
    (B.WORD_START, 43, "at", "sanaa ", 37, 43, False),  # the end: the last word
    (B.WORD_START, 5, "before", "Osta ", 0, 5, False),
    (B.WORD_START, 0, "before", "", -1, -1, False),
    (B.WORD_START, 5, "after", "Sitten ", 13, 20, False),
    (B.WORD_START, 40, "after", "", -1, -1, False),
    (B.SENTENCE_START, 0, "at", "Osta maitoa. ", 0, 13, True),
    (B.SENTENCE_START, 12, "at", "Osta maitoa. ", 0, 13, True),
    (B.SENTENCE_START, 20, "at", "Sitten kotiin!\n", 13, 28, False),
    (B.SENTENCE_START, 28, "at", "\n", 28, 29, False),
    (B.SENTENCE_START, 43, "at", "  Kaksi sanaa ", 29, 43, True),
    (B.SENTENCE_START, 20, "before", "Osta maitoa. ", 0, 13, False),
    (B.SENTENCE_START, 20, "after", "\n", 28, 29, False),
    (B.LINE_START, 0, "at", "Osta maitoa. Sitten kotiin!\n", 0, 28, False),
    (B.LINE_START, 27, "at", "Osta maitoa. Sitten kotiin!\n", 0, 28, False),  # its break
    (B.LINE_START, 28, "at", "\n", 28, 29, False),  # the empty line
    (B.LINE_START, 29, "at", "  Kaksi sanaa ", 29, 43, True),
    (B.LINE_START, 43, "at", "  Kaksi sanaa ", 29, 43, True),  # the end: the last line
    (B.LINE_START, 28, "before", "Osta maitoa. Sitten kotiin!\n", 0, 28, False),
    (B.LINE_START, 28, "after", "  Kaksi sanaa ", 29, 43, False),
    (B.LINE_START, 29, "after", "", -1, -1, False),
]
# The _END kinds reach the program as the _START ones do.
SAME_QUESTION = {B.WORD_END: B.WORD_START, B.SENTENCE_END: B.SENTENCE_START,
                 B.LINE_END: B.LINE_START}

# A paragraph that the box's width wraps into lines.
WRAPPED = "Hyvää huomenta kaikille, tänään on kaunis päivä ja aurinko paistaa lämpimästi."


def ask(text_object, kind, offset: int, which: str) -> tuple[str, int, int]:
    call = {"at": Atspi.Text.get_text_at_offset, "before": Atspi.Text.get_text_before_offset,
            "after": Atspi.Text.get_text_after_offset}[which]
    answer = call(text_object, offset, kind)
    return answer.content, answer.start_offset, answer.end_offset


class TextInterfaceTest(AccessibilityTestCase):
    def setUp(self) -> None:
        super().setUp()
        plain = self.enterContext(self.session.program([str(PLAIN_TEXT_BOX)], PLAIN_TITLE,
                                                       env=self.bus.env))
        window = self.reader.window(self.reader.application(plain.pid), PLAIN_TITLE)
        self.plain = self.reader.find(window, "Qt:n laatikko", Role.TEXT)
        self.note = self.note_box()

    def write(self, text: str) -> None:
        for box in (self.note, self.plain):
            Atspi.EditableText.delete_text(box, 0, Atspi.Text.get_character_count(box))
            self.assertTrue(insert_text(box, 0, text))
            self.wait_text(box, text)

    def test_boundaries_as_atspi_defines_them(self):
        self.write(TEXT)
        for kind, offset, which, text, start, end, as_qt in ROWS:
            expected = (text, start, end)
            with self.subTest(kind=kind.value_nick, offset=offset, which=which):
                self.assertEqual(ask(self.note, kind, offset, which), expected)
                if as_qt:
                    self.assertEqual(ask(self.plain, kind, offset, which), expected)
                for end_kind, start_kind in SAME_QUESTION.items():
                    if start_kind == kind:
                        self.assertEqual(ask(self.note, end_kind, offset, which), expected)

    def test_wrapped_lines_start_where_qt_wraps_and_end_where_the_next_begins(self):
        self.write(WRAPPED)
        starts, offset = [], 0
        while offset < len(WRAPPED):
            _, start, end = ask(self.plain, B.LINE_START, offset, "at")
            starts.append(start)
            offset = end + 1  # Qt's box leaves the space the line wraps at out
        self.assertGreater(len(starts), 1, "the paragraph did not wrap")
        ends = starts[1:] + [len(WRAPPED)]
        for start, end in zip(starts, ends):
            for offset in (start, end - 1):
                with self.subTest(line=start, offset=offset):
                    self.assertEqual(ask(self.note, B.LINE_START, offset, "at"),
                                     (WRAPPED[start:end], start, end))

    def test_attributes_of_the_text(self):
        self.write("Osta maitoa\nkaksi")
        qt_attributes, _, _ = Atspi.Text.get_attribute_run(self.plain, 3, False)
        attributes, start, end = Atspi.Text.get_attribute_run(self.note, 3, False)
        # Qt's box's, and the colours the note is drawn in: black on yellow.
        self.assertEqual(attributes, {**qt_attributes, "fg-color": "0,0,0",
                                      "bg-color": "255,255,0"})
        self.assertIn("family-name", attributes)
        self.assertIn("size", attributes)
        self.assertEqual((start, end), (0, 12))  # the paragraph with its break
        self.assertEqual(Atspi.Text.get_attribute_run(self.note, 17, False)[1:], (12, 17))

    def test_every_character_has_a_place_blank_lines_too(self):
        self.write("Osta\n\nkaksi")
        window = Atspi.CoordType.WINDOW
        places = [Atspi.Text.get_character_extents(self.note, offset, window)
                  for offset in range(len("Osta\n\nkaksi") + 1)]
        for offset, place in enumerate(places):
            with self.subTest(offset=offset):
                self.assertGreater(place.height, 0)
        # The break and the empty line: no width, each on its own line; the
        # end of the text after the last letter.
        self.assertEqual((places[4].width, places[5].width, places[11].width), (0, 0, 0))
        self.assertGreater(places[5].y, places[4].y)
        self.assertGreater(places[6].y, places[5].y)
        self.assertEqual(places[11].x, places[10].x + places[10].width)
        # The character under a point, in either half of it.
        for offset in (0, 3, 7):
            place = places[offset]
            for x in (place.x, place.x + place.width - 1):
                self.assertEqual(Atspi.Text.get_offset_at_point(
                    self.note, x, place.y + place.height // 2, window), offset)


if __name__ == "__main__":
    unittest.main(verbosity=2)
