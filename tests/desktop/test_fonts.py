"""No caption cut under a larger desktop font: qt6ct's font at 12 and 16
points, and Xft.dpi 120 and 144 with Qt's scaling off; with DejaVu alone,
and with the fonts most desktops have (Noto in place of DejaVu as the
default, harness.fonts), also at the default font there.

The layouts fit Qt's default font, 9 points at 96 dpi (12 pixels); a larger
one scales the whole layout by its size over that, every edge rounded on its
own. So each window's client area is its layout at that scale, and every
caption's ink lies inside its control with room to spare: "Valikko",
"Lopeta", the arrows, "Viesti: 10", the menu's four buttons, the About
window's texts and its "Sulje". (At the default font the layouts stay to the
pixel: the other tests check that.)
"""

from __future__ import annotations

import math
import subprocess
import unittest

from harness import fonts
from harness import pikkumerkki as app
from harness.rows import classes_per_row
from harness.xsession import Rect, Screenshot, Window, XSessionTestCase

QT6CT_CONF = """[Appearance]
style=Fusion

[Fonts]
general="{family},{points},-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
"""

# The layouts in twips: each window's client area on the screen, and the
# controls whose captions are checked, in its client area.
MAIN = (2715, 1710, 3840, 4200)
MENU = (3555, 2685, 2175, 1440)
ABOUT = (2550, 2085, 4185, 3435)
MAIN_BUTTONS = {"<--": (120, 2880, 1095, 735), "Valikko": (1200, 2880, 1455, 375),
                "Lopeta": (1200, 3240, 1455, 375), "-->": (2640, 2880, 1095, 735)}
# "Viesti: N" below the indicator boxes, whose frames it overlaps by a row.
LABEL2 = (120, 3975, 3615, 240)
MENU_BUTTONS = {"Uusi": (0, 0, 2175, 375), "Tulosta": (0, 360, 2175, 375),
                "Tietoja": (0, 720, 2175, 375), "Sulje": (0, 1080, 2175, 375)}
# "Pikkumerkki" (120, 360, 3975, 615) overlaps "TALVORO" above it: it is
# checked at its sides and its foot only.
PIKKUMERKKI = (120, 360, 3975, 615)
ABOUT_LABELS = {"Versio 1.0": (120, 960, 3975, 255), "the maker's notice": (120, 2400, 3975, 255)}
ABOUT_SULJE = {"Sulje": (1440, 2880, 1335, 375)}


def pixels(twips: int, scale: float) -> int:
    return math.floor(twips * scale / 15 + 0.5)


def layout_rect(twips: tuple[int, int, int, int], scale: float) -> Rect:
    """A layout's rectangle at the scale, each edge rounded on its own."""
    left, top, width, height = twips
    x, y = pixels(left, scale), pixels(top, scale)
    return Rect(x, y, pixels(left + width, scale) - x, pixels(top + height, scale) - y)


def clipped(rect: Rect, window: Window) -> Rect:
    """The part of a control inside its window's client area (some reach below it)."""
    client = window.geometry()
    return Rect(rect.x, rect.y, min(rect.right, client.width) - rect.x,
                min(rect.bottom, client.height) - rect.y)


def ink_box(shot: Screenshot, rect: Rect) -> Rect | None:
    """Where a caption's ink lies: black, or the About window's navy."""
    return shot.bounds(rect, app.is_black_or_navy_text)


class FontTestCase(XSessionTestCase):
    """The program under one larger font; a class for each is made below."""

    SCREEN = (1280, 1024)
    POINTS = 9  # qt6ct's font, in points
    DPI = 96  # Xft.dpi, with Qt's scaling off
    FONTS = "dejavu"  # the fonts the session has (harness.fonts)
    FAMILY = "DejaVu Sans"  # qt6ct's font: the default sans-serif of those fonts
    # The rows and columns clear of ink at a caption's edges. A button's
    # caption stays inside its frame, two pixels in. A label has no frame: a
    # label that cuts its text shows ink on its outermost row, so one clear
    # row says it is whole. The layouts leave DejaVu a row to spare beyond
    # that; Noto, taller, fills its labels to that row (its "j" and "y").
    LABEL_CLEARANCE = 2

    @classmethod
    def setUpClass(cls) -> None:
        missing = fonts.missing_packages(cls.FONTS)
        if missing:
            raise unittest.SkipTest(f"not installed: {' '.join(missing)}")
        super().setUpClass()
        if cls.DPI != 96:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {cls.DPI}\n", text=True,
                           env=cls.session.env, check=True)

    @property
    def font_scale(self) -> float:
        return self.POINTS * self.DPI / 72 / 12

    def setUp(self) -> None:
        super().setUp()
        env = {"QT_ENABLE_HIGHDPI_SCALING": "0"}
        if self.POINTS != 9:
            config = self.session.tmp / f"config-{self._testMethodName}"
            (config / "qt6ct").mkdir(parents=True)
            (config / "qt6ct" / "qt6ct.conf").write_text(
                QT6CT_CONF.format(family=self.FAMILY, points=self.POINTS))
            env.update(QT_QPA_PLATFORMTHEME="qt6ct", XDG_CONFIG_HOME=str(config))
        self.program = self.start([str(app.BINARY)], app.MAIN_TITLE, env)
        self.window = self.program.window
        self.window.wait_active()

    def check_captions(self, window: Window, controls: dict[str, tuple[int, int, int, int]],
                       shot: Screenshot, clearance: int = 2) -> None:
        for name, twips in controls.items():
            rect = clipped(layout_rect(twips, self.scale), window)
            box = ink_box(shot, rect)
            with self.subTest(caption=name):
                self.assertIsNotNone(box, f"no caption in {rect}")
                # Inside its control, clear of every edge: not cut.
                self.assertTrue(box.x >= rect.x + clearance and box.right <= rect.right - clearance
                                and box.y >= rect.y + clearance
                                and box.bottom <= rect.bottom - clearance,
                                f"{name!r}'s ink {box} in {rect}")

    def wait_painted(self, window: Window, twips: tuple[int, int, int, int]) -> Screenshot:
        """A screenshot once the window is drawn: ink in the control given."""
        rect = clipped(layout_rect(twips, self.scale), window)
        return window.wait_for(lambda shot: shot if ink_box(shot, rect) else None,
                               f"the window drawn with the caption in {rect}")

    def test_windows_scaled_and_no_caption_cut(self):
        # The scale the windows have: the font's, else (where they are not
        # scaled) 1, so that the captions are looked for where they are.
        windows = {"main": (self.window, MAIN)}
        scaled = self.window.geometry() == layout_rect(MAIN, self.font_scale)
        self.scale = self.font_scale if scaled else 1.0
        # The main window on page 5 (both arrows enabled) and on page 10
        # ("Viesti: 10", the longest label).
        for _ in range(4):
            self.session.key("Right")
        label = clipped(layout_rect(LABEL2, self.scale), self.window)
        shot = self.window.wait_for(
            lambda shot: shot if ink_box(shot, label) and ink_box(
                shot, layout_rect(MAIN_BUTTONS["<--"], self.scale)) else None, "page 5")
        self.check_captions(self.window, MAIN_BUTTONS, shot)
        five = ink_box(shot, label).width  # "Viesti: 5"
        for _ in range(5):
            self.session.key("Right")
        shot = self.window.wait_for(lambda shot: shot if ink_box(shot, label).width > five
                                    else None, '"Viesti: 10"')
        box = ink_box(shot, label)
        with self.subTest(caption="Viesti: 10"):
            # Its last pixel row lies below the client area; the caption above it.
            clear = self.LABEL_CLEARANCE
            self.assertTrue(box.x >= label.x + clear and box.right <= label.right - clear
                            and box.bottom <= label.bottom - clear, f"ink {box} in {label}")

        self.click_layout(self.window, MAIN_BUTTONS["Valikko"])
        menu = self.program.wait_for_window(app.MENU_TITLE)
        menu.wait_active()
        windows["menu"] = (menu, MENU)
        self.check_captions(menu, MENU_BUTTONS, self.wait_painted(menu, MENU_BUTTONS["Sulje"]))

        self.click_layout(menu, MENU_BUTTONS["Tietoja"])
        about = self.program.wait_for_window(app.ABOUT_TITLE)
        about.wait_active()
        windows["about"] = (about, ABOUT)
        shot = self.wait_painted(about, ABOUT_LABELS["the maker's notice"])
        self.check_captions(about, ABOUT_LABELS, shot, self.LABEL_CLEARANCE)
        self.check_captions(about, ABOUT_SULJE, shot)
        title = layout_rect(PIKKUMERKKI, self.scale)
        box = ink_box(shot, title)
        with self.subTest(caption="Pikkumerkki"):
            clear = self.LABEL_CLEARANCE
            self.assertTrue(box.x >= title.x + clear and box.right <= title.right - clear
                            and box.bottom <= title.bottom - clear, f"ink {box} in {title}")
        # Each window its layout at the font's scale.
        for name, (window, twips) in windows.items():
            with self.subTest(window=name):
                self.assertEqual(window.geometry(), layout_rect(twips, self.font_scale))

    def click_layout(self, window: Window, twips: tuple[int, int, int, int]) -> None:
        window.click_in(layout_rect(twips, self.scale))


# One class for each font, each in its own session.
LARGER = {"Qt6ctFont12pt": {"POINTS": 12}, "Qt6ctFont16pt": {"POINTS": 16},
          "XftDpi120": {"DPI": 120}, "XftDpi144": {"DPI": 144}}
DESKTOP = {"FONTS": "desktop", "FAMILY": "Noto Sans", "LABEL_CLEARANCE": 1}
CASES = {**LARGER, "DesktopFontsDefault": DESKTOP,
         **{f"DesktopFonts{name}": {**DESKTOP, **settings} for name, settings in LARGER.items()}}
classes_per_row(FontTestCase, CASES, globals())


if __name__ == "__main__":
    unittest.main(verbosity=2)
