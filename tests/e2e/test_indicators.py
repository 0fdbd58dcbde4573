"""The indicator row and the label follow the page: one box lit, the label
"Viesti: N" centred and different on each page; clicking the boxes or the
label changes nothing."""

from __future__ import annotations

import unittest

from harness import pikkumerkki as app
from harness.pikkumerkki import MainWindowTestCase, empty_text


def frame_edges(shot, box):
    """The pixels of each edge of a box's one-pixel frame (the sides without
    the bottom row, which is the bottom edge)."""
    return {
        "top": [shot.pixel(x, box.y) for x in range(box.x, box.right)],
        "bottom": [shot.pixel(x, box.bottom - 1) for x in range(box.x, box.right)],
        "left": [shot.pixel(box.x, y) for y in range(box.y, box.bottom - 1)],
        "right": [shot.pixel(box.right - 1, y) for y in range(box.y, box.bottom - 1)],
    }


class IndicatorTest(MainWindowTestCase):
    def test_boxes_framed_in_black(self):
        shot = self.window.screenshot("frames")
        for page, box in enumerate(app.PICTURES, start=1):
            for edge in ("top", "left", "right"):
                with self.subTest(page=page, edge=edge):
                    self.assertEqual(set(frame_edges(shot, box)[edge]), {app.BLACK})

    # Label2's first row lies on the boxes' last one: the label stays beneath,
    # so the frames keep their bottom edge.
    def test_boxes_framed_in_black_at_the_bottom_too(self):
        shot = self.window.screenshot("frames")
        bottoms = [set(frame_edges(shot, box)["bottom"]) for box in app.PICTURES]
        self.assertEqual(bottoms, [{app.BLACK}] * app.PAGES)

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
