"""The main window at Qt's scale factors 1, 1.5 and 2, read pixel by pixel.

Each factor gets its own X server whose screen is the usual 1024x768 times
the factor, as a HiDPI screen of the same logical size. Every logical
length of the layout becomes, on the screen, what Qt rounds it to: an edge
at logical v lies at device pixel round(v * factor), half up. So at 1.5 the
one-pixel strips at even logical places are two device pixels wide; nothing
may vanish, double or move from where the layout puts it.
"""

from __future__ import annotations

import math
import unittest

from harness import pikkumerkki as app
from harness.rows import classes_per_row
from harness.xpm import xpm_pixels
from harness.xsession import Rect, Screenshot, XSessionTestCase

FACTORS = (1, 1.5, 2)
BUTTONS = {"<--": app.COMMAND1, "Valikko": app.COMMAND3, "Lopeta": app.COMMAND4,
           "-->": app.COMMAND2}
# Where two buttons share a one-pixel strip: (first, second, logical column or row).
SHARED_COLUMNS = [("<--", "Valikko", 80), ("Valikko", "-->", 176)]
SHARED_ROWS = [("Valikko", "Lopeta", 216)]


def device(v: float, factor: float) -> int:
    """Where Qt puts a logical coordinate: rounded half up."""
    return math.floor(v * factor + 0.5)


def scaled(rect: Rect, factor: float) -> Rect:
    left, top = device(rect.x, factor), device(rect.y, factor)
    return Rect(left, top, device(rect.right, factor) - left, device(rect.bottom, factor) - top)


def is_border(pixel) -> bool:
    """A button's outline: a mid grey (the face and the window are lighter)."""
    r, g, b = pixel
    return r == g == b and 0x90 <= r <= 0xC8


class ScaledWindowTestCase(XSessionTestCase):
    """The program at one scale factor, on a screen of 1024x768 times the factor;
    one class for each factor is made below."""

    FACTOR: float = 1

    def setUp(self) -> None:
        super().setUp()
        self.program = self.start([str(app.BINARY)], app.MAIN_TITLE,
                                  env={"QT_SCALE_FACTOR": f"{self.FACTOR:g}"})
        self.window = self.program.window
        self.shot = self.window.wait_for(self.painted, "the first painting")
        self.window.wait_active()

    def at(self, rect: Rect) -> Rect:
        return scaled(rect, self.FACTOR)

    def x(self, v: float) -> int:
        return device(v, self.FACTOR)

    def indicators(self, shot: Screenshot) -> list[str]:
        return app.indicator_colours(shot, self.at)

    def painted(self, shot: Screenshot) -> Screenshot | None:
        """The whole window drawn: the note box's middle yellowish, the first
        box's reddish (their exact colours are for the tests to check)."""
        (r, g, b), (rr, rg, rb) = (shot.pixel(*self.at(app.TEXT_AREA).centre),
                                   shot.pixel(*self.at(app.PICTURES[0]).centre))
        return shot if min(r, g) > 0xC0 > b and rr > 0xC0 > max(rg, rb) else None

    def wait_page(self, page: int, after: str) -> Screenshot:
        return app.wait_page(self.window, page, after, place=self.at)

    # --- the tests, the same at every factor --------------------------------------

    def test_client_area_place_size_and_fixed_size_hints(self):
        expected = self.at(app.CLIENT)
        self.assertEqual(self.window.geometry(), expected)
        hints = self.window.property("WM_NORMAL_HINTS") or ""
        size = f"{expected.width} by {expected.height}"
        self.assertIn(f"program specified minimum size: {size}", hints)
        self.assertIn(f"program specified maximum size: {size}", hints)
        frame = self.window.frame()  # the whole window on the screen
        self.assertGreaterEqual(min(frame.x, frame.y), 0, frame)
        self.assertLessEqual(frame.right, self.session.screen.right, frame)
        self.assertLessEqual(frame.bottom, self.session.screen.bottom, frame)

    def test_indicator_boxes_frames_and_the_lit_box(self):
        for page, shot in ((1, self.shot), (2, None)):
            if shot is None:
                self.session.key("Right")
                shot = self.wait_page(2, "Right")
            self.assertEqual(self.indicators(shot), app.indicators_for(page))
            for number, box in enumerate(app.PICTURES, start=1):
                outer, inner = self.at(box), self.at(box.inset(1))
                # The frame: every device pixel between the outer and inner edges.
                frame = {(x, y) for x in range(outer.x, outer.right)
                         for y in range(outer.y, outer.bottom)} - {
                    (x, y) for x in range(inner.x, inner.right) for y in range(inner.y, inner.bottom)}
                colours = {shot.pixel(x, y) for x, y in frame}
                with self.subTest(page=page, box=number):
                    self.assertEqual(colours, {app.BLACK}, f"frame of {outer}")
                    # Each edge of the frame is there, as wide as its scaled strip.
                    widths = (inner.x - outer.x, outer.right - inner.right,
                              inner.y - outer.y, outer.bottom - inner.bottom)
                    self.assertTrue(all(1 <= w <= math.ceil(self.FACTOR) for w in widths), widths)
                    # And the boxes are alike: the same inside at every place.
                    self.assertEqual(inner.size, self.at(app.PICTURES[0].inset(1)).size)
        # The row of boxes begins and ends where the layout says.
        row = self.at(Rect(app.PICTURES[0].x, 256, app.PICTURES[-1].right - app.PICTURES[0].x, 1))
        self.assertNotEqual(shot.pixel(row.x - 1, row.y), app.BLACK)
        self.assertNotEqual(shot.pixel(row.right, row.y), app.BLACK)

    def test_note_box_yellow_exactly_where_it_lies(self):
        area = self.at(app.TEXT_AREA)
        shot = self.shot
        off = [(x, y) for x in range(area.x, area.right) for y in range(area.y, area.bottom)
               if shot.pixel(x, y) != app.YELLOW]
        # Only the caret may be drawn on the yellow: one narrow run of columns.
        columns = sorted({x for x, _ in off})
        self.assertLessEqual(len(columns), math.ceil(self.FACTOR) + 1, f"columns {columns[:12]}")
        if columns:
            self.assertEqual(columns, list(range(columns[0], columns[-1] + 1)))
        # The yellow ends at the area's edges: the frame around it, the buttons below.
        middle_x, middle_y = area.x + area.width // 2, area.y + area.height // 2
        for x, y in ((area.x - 1, middle_y), (area.right, middle_y), (middle_x, area.y - 1),
                     (middle_x, area.bottom)):
            with self.subTest(outside=(x, y)):
                self.assertNotEqual(shot.pixel(x, y), app.YELLOW)

    def test_buttons_edges_shared_strips_and_captions(self):
        self.session.key("Right")  # page 2: every button enabled, its caption in black
        shot = self.wait_page(2, "Right")
        for name, button in BUTTONS.items():
            at = self.at(button)
            mid_x, mid_y = at.x + at.width // 3, at.y + at.height // 3
            edges = {"left": (at.x, mid_y), "right": (self.x(button.right - 1), mid_y),
                     "top": (mid_x, at.y), "bottom": (mid_x, self.x(button.bottom - 1))}
            for edge, (x, y) in edges.items():
                with self.subTest(button=name, edge=edge):
                    self.assertTrue(is_border(shot.pixel(x, y)),
                                    f"{edge} edge at ({x}, {y}) is {shot.pixel(x, y)}")
            # The caption: inside the face, centred, not cut by an edge.
            ink = shot.bounds(at, app.is_black_text)
            with self.subTest(button=name, caption=True):
                self.assertTrue(ink, "no caption")
                left, right, top, bottom = ink.x, ink.right - 1, ink.y, ink.bottom - 1
                margin = 2 * self.FACTOR
                self.assertTrue(at.x + margin < left and right < at.right - margin
                                and at.y + margin < top and bottom < at.bottom - margin,
                                f"caption {left}..{right} x {top}..{bottom} in {at}")
                self.assertAlmostEqual((left + right + 1) / 2, at.x + at.width / 2,
                                       delta=2 * self.FACTOR)
        # Neighbours share one strip: one outline between their faces, not two.
        # Each strip is probed across: a column at one height, a row at one place.
        window = math.ceil(3 * self.FACTOR)
        face = self.at(BUTTONS["Valikko"])
        strips = ([(f"{first} | {second}", column, lambda at: (at, face.y + self.x(5)))
                   for first, second, column in SHARED_COLUMNS]
                  + [(f"{first} / {second}", row, lambda at: (face.x + self.x(10), at))
                     for first, second, row in SHARED_ROWS])
        for label, line, probe in strips:
            run = [at for at in range(self.x(line) - window, self.x(line) + window + 1)
                   if is_border(shot.pixel(*probe(at)))]
            with self.subTest(strip=label):
                self.assertTrue(run and run == list(range(run[0], run[-1] + 1)), run)
                self.assertEqual(run[0], self.x(line))
                self.assertLessEqual(len(run), math.ceil(self.FACTOR))
        # Around the buttons: the yellow above, the window's background left, right, below.
        background = shot.pixel(self.x(2), self.x(2))
        block = self.at(Rect(app.COMMAND1.x, app.COMMAND1.y,
                             app.COMMAND2.right - app.COMMAND1.x, app.COMMAND1.height))
        probe_y = block.y + block.height // 2
        self.assertEqual(shot.pixel(block.x - 1, probe_y), background)
        self.assertEqual(shot.pixel(block.right, probe_y), background)
        self.assertEqual(shot.pixel(block.x + block.width // 2, block.y - 1), app.YELLOW)
        self.assertEqual(shot.pixel(block.x + self.x(4), block.bottom), background)

    def test_label_caption_inside_and_centred(self):
        label = self.at(app.LABEL2)
        # Its top rows lie under the boxes' bottom frame, its last one below the
        # client area; the caption is in between.
        top = self.at(app.PICTURES[0]).bottom
        visible = Rect(label.x, top, label.width, self.window.geometry().height - top)
        ink = self.shot.bounds(visible, app.is_black_text)
        self.assertTrue(ink, "no caption")
        left, right, top, bottom = ink.x, ink.right - 1, ink.y, ink.bottom - 1
        self.assertAlmostEqual((left + right + 1) / 2, label.x + label.width / 2,
                               delta=2 * self.FACTOR)
        # Below it a blank row at least: not cut by the client area's lower edge.
        self.assertLess(bottom, visible.bottom - 1, f"the caption's rows {top}..{bottom}")

    def test_window_icon_is_the_xpm_at_32_by_32(self):
        found = self.window.icons()
        self.assertIsNotNone(found, "no _NET_WM_ICON")
        self.assertIn((32, 32), found, f"icon sizes {sorted(found)}")
        expected, got = xpm_pixels(), found[(32, 32)]
        wrong = [(i % 32, i // 32, f"{g:08X}", f"{e:08X}")
                 for i, (g, e) in enumerate(zip(got, expected)) if g != e]
        self.assertEqual(wrong, [], "pixels (x, y, got, XPM) that differ")
        # Any other size offered is the same picture, pixel for pixel.
        for (width, height), pixels in found.items():
            if width % 32 == 0 and width == height and width > 32:
                k = width // 32
                with self.subTest(size=width):
                    self.assertEqual(pixels, [expected[(y // k) * 32 + x // k]
                                              for y in range(height) for x in range(width)])


classes_per_row(ScaledWindowTestCase, {
    f"Scale{str(factor).replace('.', '_')}": {
        "FACTOR": factor, "SCREEN": (device(1024, factor), device(768, factor))}
    for factor in FACTORS}, globals())


if __name__ == "__main__":
    unittest.main(verbosity=2)
