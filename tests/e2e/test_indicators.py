"""The indicator row and the label follow the page: one box lit, the label
"Viesti: N" centred and different on each page; clicking the boxes or the
label changes nothing."""

from __future__ import annotations

import unittest

import pikkumerkki as app
from pikkumerkki import MainWindowTestCase, empty_text


class IndicatorTest(MainWindowTestCase):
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
