"""Paging in the main window: the arrow buttons and keys, one page a press,
and the bounds at pages 1 and 10.

After every step all ten indicator boxes are read: exactly the current page's
box bright red, the nine others dark red. A step that should do nothing is
followed by one known step, whose exact result shows that nothing happened
before it (the X server and the program handle input in order)."""

from __future__ import annotations

import unittest

from harness import pikkumerkki as app
from harness.pikkumerkki import MainWindowTestCase, empty_text


class PagingTest(MainWindowTestCase):
    def test_start_state(self):
        shot = self.window.screenshot("start")
        self.assertEqual(app.indicator_colours(shot), app.indicators_for(1))
        self.assertTrue(empty_text(shot), f"text columns {app.text_columns(shot)}")
        self.assertEqual(shot.pixel(*app.TEXT_AREA.centre), app.YELLOW)

    def test_buttons_and_keys_page_one_step_each(self):
        steps = [
            ("click -->", 2), ("click -->", 3), ("key Right", 4), ("key Left", 3),
            ("click <--", 2), ("key Right", 3), ("click -->", 4), ("key Left", 3),
            ("key Left", 2), ("click <--", 1), ("key Right", 2), ("key Left", 1),
        ]
        for action, page in steps:
            self.step(action, page)

    def test_burst_of_presses_pages_once_per_press(self):
        self.session.key(*["Right"] * 5)
        self.wait_page(6, "five Right presses")
        self.session.key("Left", "Left")
        self.wait_page(4, "two Left presses")
        self.session.key(*["Right"] * 12)  # more than there are pages
        self.wait_page(10, "twelve Right presses")
        self.step("key Left", 9)

    def test_disabled_buttons_do_not_page(self):
        self.click(app.COMMAND1)  # "<--" on page 1
        self.step("click -->", 2)
        for page in range(3, app.PAGES + 1):
            self.step("click -->", page)
        self.click(app.COMMAND2)  # "-->" on page 10
        self.step("click <--", 9)

    def test_keys_page_with_focus_in_the_text_box(self):
        self.click(app.TEXT1)
        self.step("key Right", 2)
        self.step("key Right", 3)
        self.step("key Left", 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
