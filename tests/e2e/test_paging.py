"""Paging in the main window: the arrow buttons and keys, the bounds at pages
1 and 10, and the indicator row and label that follow the page.

After every step all ten indicator boxes are read: exactly the current page's
box bright red, the nine others dark red. A step that should do nothing is
followed by one known step, whose exact result shows that nothing happened
before it (the X server and the program handle input in order)."""

from __future__ import annotations

import unittest

import pikkumerkki as app
from pikkumerkki import MainWindowTestCase, Screenshot, empty_text


class PagingTest(MainWindowTestCase):
    def step(self, action: str, page: int) -> Screenshot:
        """Does one action ('click -->', 'key Right', ...) and checks the page after it."""
        kind, what = action.split(" ", 1)
        if kind == "click":
            self.click({"<--": app.COMMAND1, "-->": app.COMMAND2}[what])
        else:
            self.session.key(*what.split())
        return self.wait_page(page, action)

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

    def test_keys_walk_every_page_and_stop_at_the_ends(self):
        labels = {1: self.window.screenshot("page 1").crop(app.LABEL2)}
        for page in range(2, app.PAGES + 1):
            labels[page] = self.step("key Right", page).crop(app.LABEL2)
        self.step("key Right", 10)  # nothing to page to
        self.step("key Left", 9)  # one step back: the Right above did nothing
        for page in range(8, 0, -1):
            shot = self.step("key Left", page)
        self.step("key Left", 1)
        self.step("key Right", 2)
        # The label changes with the page and shows the same again on coming back.
        self.assertEqual(len({label.tobytes() for label in labels.values()}), app.PAGES)
        self.assertEqual(shot.crop(app.LABEL2).tobytes(), labels[1].tobytes())

    def test_label_text_is_centred(self):
        shots = {1: self.window.screenshot("page 1")}
        self.session.key(*["Right"] * 9)
        shots[10] = self.wait_page(10, "nine Right presses")
        for page, shot in shots.items():
            with self.subTest(page=page):
                background = shot.pixel(app.LABEL2.x, app.LABEL2.y)
                columns = shot.columns_not(app.LABEL2, background)
                self.assertTrue(columns, "the label shows nothing")
                middle = (columns[0] + columns[-1] + 1) / 2
                self.assertAlmostEqual(middle, app.LABEL2.width / 2, delta=2,
                                       msg=f"text in columns {columns[0]}..{columns[-1]}")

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

    def test_clicks_on_indicators_and_label_change_nothing(self):
        self.step("key Right", 2)
        self.step("key Right", 3)
        for box in app.PICTURES + [app.LABEL2]:
            self.click(box)
        self.step("key Right", 4)
        shot = self.window.screenshot("after the clicks")
        self.assertTrue(empty_text(shot), "the clicks put something in the text box")


if __name__ == "__main__":
    unittest.main(verbosity=2)
