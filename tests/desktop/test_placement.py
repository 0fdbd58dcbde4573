"""Every window wholly on one screen, at Qt's scale factors 1, 1.5 and 2, on
screens of 800x600, 1024x768 and 1920x1080 and on two screens side by side.

A window whose layout place fits keeps it to the pixel; one that would lie
partly off its screen, or across two, moves just enough to lie wholly in the
screen that holds its middle: along the side it would cross, its frame
touches that screen's edge, and on the other axis it keeps the layout's
place. The three windows are opened in each run, the main window's place
being known before any frame is (the menu's and the About window's after).
"""

from __future__ import annotations

import math
import unittest

from harness import pikkumerkki as app
from harness.built import built
from harness.rows import classes_per_row, tests_per_row
from harness.xsession import Program, Rect, Window, XSessionTestCase, wait_until

FACTORS = (1, 1.5, 2)


def device(v: float, factor: float) -> int:
    """Where Qt puts a logical coordinate: rounded half up."""
    return math.floor(v * factor + 0.5)


def scaled(rect: Rect, factor: float) -> Rect:
    left, top = device(rect.x, factor), device(rect.y, factor)
    return Rect(left, top, device(rect.right, factor) - left, device(rect.bottom, factor) - top)


def scaled_window(rect: Rect, factor: float) -> Rect:
    """A window's client area as Qt scales it: its place and its size each rounded."""
    return Rect(device(rect.x, factor), device(rect.y, factor), device(rect.width, factor),
                device(rect.height, factor))


def inside(inner: Rect, outer: Rect) -> bool:
    return (inner.x >= outer.x and inner.y >= outer.y and inner.right <= outer.right
            and inner.bottom <= outer.bottom)


class PlacementTestCase(XSessionTestCase):
    """The program at each factor on one screen (or pair of screens); a class
    for each is made below."""

    ENV: dict[str, str] = {}

    def open_menu_at(self, factor: float) -> tuple[Program, Window, Window]:
        """The program at that factor, its menu opened with "Valikko"."""
        program = self.start([str(app.BINARY)], app.MAIN_TITLE,
                             env={"QT_SCALE_FACTOR": f"{factor:g}", **self.ENV})
        main = program.window
        main.wait_active()
        main.click_in(scaled(app.COMMAND3, factor))
        menu = program.wait_for_window(app.MENU_TITLE)
        menu.wait_active()
        return program, main, menu

    def run_at(self, factor: float) -> None:
        program, main, menu = self.open_menu_at(factor)
        menu.click_in(scaled(app.TIETOJA, factor))
        about = program.wait_for_window(app.ABOUT_TITLE)
        about.wait_active()
        for name, window, layout in (("main", main, app.CLIENT), ("menu", menu, app.MENU_CLIENT),
                                     ("about", about, app.ABOUT_CLIENT)):
            with self.subTest(factor=factor, window=name):
                self.check_window(window, scaled_window(layout, factor))

    def check_window(self, window: Window, layout: Rect) -> None:
        # The screen that holds the middle of the layout's place.
        x, y = layout.centre
        screen = next((m for m in self.session.monitors
                       if m.x <= x < m.right and m.y <= y < m.bottom), self.session.monitors[0])

        def placed() -> bool:
            return inside(window.frame(), screen)

        wait_until(placed, f"the window wholly on {screen}", on_timeout=lambda message:
                   f"{message}: its frame is {window.frame()}, the layout's place {layout}")
        client, frame = window.geometry(), window.frame()
        self.assertEqual(client.size, layout.size)
        left, right, top, bottom = window.frame_extents()
        for axis, start, size, low, high, frame_low, frame_high in (
                ("x", layout.x, layout.width, screen.x, screen.right, left, right),
                ("y", layout.y, layout.height, screen.y, screen.bottom, top, bottom)):
            at = client.x if axis == "x" else client.y
            if low <= start - frame_low and start + size + frame_high <= high:
                self.assertEqual(at, start, f"{axis}: the layout's place fits, yet it moved")
            else:
                # Moved just enough: the frame at the edge it crossed (a pixel's
                # rounding aside, the frame being measured in device pixels).
                crossed_high = start + size + frame_high > high
                edge = (at + size + frame_high) if crossed_high else (at - frame_low)
                self.assertLessEqual(abs(edge - (high if crossed_high else low)), 2,
                                     f"{axis}: at {at}, frame {frame} on {screen}")


SCREENS = {"Screen800x600": [(800, 600)], "Screen1024x768": [(1024, 768)],
           "Screen1920x1080": [(1920, 1080)], "TwoScreens": [(800, 600), (1024, 768)]}

class ScreenTestCase(PlacementTestCase):
    """Every window on one screen, at each factor; a class for each screen below."""


# A test for each factor.
AT_EACH_FACTOR = {f"scale {str(factor).replace('.', '_')}": factor for factor in FACTORS}
tests_per_row(ScreenTestCase, AT_EACH_FACTOR, "run_at")
classes_per_row(ScreenTestCase, {
    name: {"SCREEN": (sum(w for w, _ in monitors), max(h for _, h in monitors)),
           "MONITORS": monitors if len(monitors) > 1 else ()}
    for name, monitors in SCREENS.items()}, globals())


class BroughtBackTest(PlacementTestCase):
    """The menu dragged off the bottom right corner and brought back with
    "Valikko" lies wholly on the screen again, at every factor."""

    SCREEN = (1024, 768)
    MONITORS = ()

    def bring_back_at(self, factor: float) -> None:
        _, main, menu = self.open_menu_at(factor)
        screen = self.session.screen
        self.session.x("xdotool", "windowmove", menu.id, str(screen.right - 14),
                       str(screen.bottom - 8))
        self.session.sync_window_manager()
        main.activate()
        main.click_in(scaled(app.COMMAND3, factor))
        menu.wait_active()
        wait_until(lambda: inside(menu.frame(), screen), f"the menu wholly on {screen}",
                   on_timeout=lambda message: f"{message}: its frame is {menu.frame()}")


tests_per_row(BroughtBackTest, AT_EACH_FACTOR, "bring_back_at")


class FrameLearntLateTest(PlacementTestCase):
    """Qt learns of the frame only a moment after the main window became
    active, as under load: the window, placed before any frame was known,
    still comes wholly onto the screen."""

    SCREEN = (1024, 768)
    MONITORS = ()
    ENV = {"LD_PRELOAD": str(built("LATE_FRAME", "tests/desktop/liblate_frame.so"))}

    def test_scale_2(self):
        self.run_at(2)


del PlacementTestCase  # only the classes of the screens run


if __name__ == "__main__":
    unittest.main(verbosity=2)
