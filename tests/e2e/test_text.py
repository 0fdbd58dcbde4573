"""Typing in the main window's text box: each page keeps its own text, Enter
makes a new line, and the arrow keys both page and move the caret.

Text is read from the screen: pixels that are not the box's yellow. Two
pictures of the box are the same text when they differ at most by the caret."""

from __future__ import annotations

import unittest

from harness import pikkumerkki as app
from harness.pikkumerkki import MainWindowTestCase, empty_text, same_text, text_columns, text_lines


class TextTest(MainWindowTestCase):
    def wait_empty(self, after: str) -> None:
        self.window.wait_for(empty_text, f"an empty text box after {after}",
                             describe=lambda shot: f"text columns {text_columns(shot)}")

    def wait_same_text(self, picture, after: str) -> None:
        self.window.wait_for(lambda shot: same_text(shot.crop(app.TEXT_AREA), picture),
                             f"the text typed earlier after {after}")

    def test_each_page_keeps_its_text(self):
        self.session.type("Hei maailma")
        page1 = self.wait_text(1, "typing on page 1").crop(app.TEXT_AREA)
        self.session.key("Right")
        self.wait_page(2, "Right")
        self.wait_empty("paging to page 2")

        self.session.type("Toinen sivu 2")
        page2 = self.wait_text(1, "typing on page 2").crop(app.TEXT_AREA)
        self.assertFalse(same_text(page1, page2), "two texts read as one")
        self.session.key("Right")
        self.wait_page(3, "Right")
        self.wait_empty("paging to page 3")

        self.session.key("Left")
        self.wait_page(2, "Left")
        self.wait_same_text(page2, "paging back to page 2")
        self.session.key("Left")
        self.wait_page(1, "Left")
        self.wait_same_text(page1, "paging back to page 1")
        # The buttons show the same texts.
        self.click(app.COMMAND2)
        self.wait_page(2, "-->")
        self.wait_same_text(page2, "-->")
        self.click(app.COMMAND1)
        self.wait_page(1, "<--")
        self.wait_same_text(page1, "<--")

    def test_enter_starts_a_new_line(self):
        self.session.type("eka")
        self.wait_text(1, "typing 'eka'")
        self.session.key("Return")
        self.session.type("toka")
        self.wait_text(2, "Enter and 'toka'")
        first, second = text_lines(self.window.screenshot("two lines"))
        self.assertGreater(second.start, first.stop)
        # Enter only made the line: no page change, no menu, the program runs on.
        self.wait_page(1, "Enter")
        self.assertTrue(self.program.running())
        self.assertEqual(self.session.find_windows(app.MENU_TITLE), [])

    def test_arrow_keys_move_the_caret_too(self):
        # Left on page 1 pages nowhere, but moves the caret one letter back.
        self.session.type("abc")
        self.wait_text(1, "typing 'abc'")
        self.session.key("Left")
        self.session.type("X")
        self.wait_page(1, "Left on page 1")
        page1 = self.wait_text(1, "typing 'X'").crop(app.TEXT_AREA)
        # "abXc" typed straight on page 2 looks the same; "abcX" does not.
        self.session.key("Right")
        self.wait_page(2, "Right")
        self.wait_empty("paging to page 2")
        self.session.type("abcX")
        self.assertFalse(same_text(self.wait_text(1, "typing 'abcX'").crop(app.TEXT_AREA), page1))
        self.session.key("Right")
        self.wait_page(3, "Right")
        self.session.type("abXc")
        self.wait_same_text(page1, "typing 'abXc' on page 3")


if __name__ == "__main__":
    unittest.main(verbosity=2)
