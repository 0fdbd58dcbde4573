"""Pikkumerkki on Wayland: natively in a headless sway, and once through
sway's XWayland. Its windows carry the desktop entry's id and their exact
client sizes, real keys (wtype) and clicks page and open the menu, closing
the main window ends the program every time, and each window shows the same
pixels as under X11 (Xvfb and openbox, beside it in the same test).

sway places the windows itself, as every Wayland compositor does: the
layout's positions are not asked for here.
"""

from __future__ import annotations

import unittest

from PIL import Image, ImageChops

from harness import pikkumerkki as app
from harness.pikkumerkki import BINARY, same_text, shows_page, wait_page
from harness.waylandsession import WaylandProgram, WaylandTestCase, WaylandWindow
from harness.screen import Rect, Screenshot
from harness.xsession import XSession, wait_until

APP_ID = "fi.talvoro.Pikkumerkki"  # the desktop entry's id
MAIN_SIZE, MENU_SIZE, ABOUT_SIZE = app.CLIENT.size, app.MENU_CLIENT.size, app.ABOUT_CLIENT.size
PROMPTLY = 3.0  # seconds: the program ends at once, this is only an upper bound
CLOSES = 15  # a hang on the way out was seen once in a while: close it this often


def differences(wayland: Image.Image, x11: Image.Image, text_area: Rect | None) -> str | None:
    """Where two pictures of a window differ, None when they are the same: the
    same pixels everywhere, but for the caret in the text box, which blinks."""
    if wayland.size != x11.size:
        return f"sizes {wayland.size} and {x11.size}"
    diff = ImageChops.difference(wayland, x11)
    if text_area:
        box = (text_area.x, text_area.y, text_area.right, text_area.bottom)
        if not same_text(wayland.crop(box), x11.crop(box)):
            return f"the text box differs at {diff.crop(box).getbbox()}"
        diff.paste((0, 0, 0), box)
    bounds = diff.getbbox()
    return f"pixels differ in {bounds}" if bounds else None


class NativeTestCase(WaylandTestCase):
    """The program started natively for each test, on page 1 with the focus."""

    NATIVE = True  # False: through XWayland
    program: WaylandProgram
    window: WaylandWindow

    def setUp(self) -> None:
        super().setUp()
        env = self.session.native_env() if self.NATIVE else self.session.xwayland_env()
        self.program = self.start([str(BINARY)], app.MAIN_TITLE, env=env)
        self.window = self.program.window
        self.window.wait_focused()
        wait_page(self.window, 1, "the start")

    def open(self, button: Rect, title: str, window: WaylandWindow | None = None) -> WaylandWindow:
        """Clicks a button of the window and waits for the window it opens to have the focus."""
        (window or self.window).click_in(button)
        self.session.move_pointer_away()
        opened = self.program.wait_for_window(title)
        opened.wait_focused()
        return opened


class NativeWindowsTest(NativeTestCase):
    def test_app_id_and_exact_client_sizes(self):
        view = self.window.view()
        self.assertEqual(view["shell"], "xdg_shell", "not a native Wayland window")
        self.assertEqual(view["app_id"], APP_ID)
        self.assertEqual(view["type"], "floating_con", "a fixed-size window is tiled")
        self.assertEqual(self.window.geometry().size, MAIN_SIZE)

        menu = self.open(app.COMMAND3, app.MENU_TITLE)
        about = self.open(app.TIETOJA, app.ABOUT_TITLE, menu)
        for window, size in ((menu, MENU_SIZE), (about, ABOUT_SIZE)):
            with self.subTest(window=window.view()["name"]):
                self.assertEqual(window.view()["app_id"], APP_ID)
                self.assertEqual(window.geometry().size, size)

    def test_keys_and_buttons_page_and_valikko_opens_the_menu(self):
        for action, page in (("key Right", 2), ("key Right", 3), ("key Left", 2),
                             ("click -->", 3), ("click <--", 2)):
            with self.subTest(action=action):
                kind, what = action.split(" ", 1)
                if kind == "key":
                    self.session.key(what)
                else:
                    self.window.click_in({"<--": app.COMMAND1, "-->": app.COMMAND2}[what])
                wait_page(self.window, page, action)
        menu = self.open(app.COMMAND3, app.MENU_TITLE)
        menu.click_in(app.UUSI)  # "Uusi": page 1 again
        wait_page(self.window, 1, "Uusi")
        menu.click_in(app.MENU_SULJE)
        wait_until(lambda: not menu.visible(), "the menu to hide after Sulje")


class ClosingTest(WaylandTestCase):
    def test_closing_the_main_window_ends_the_program_every_time(self):
        for run in range(CLOSES):
            with self.subTest(run=run):
                with self.session.program([str(BINARY)], app.MAIN_TITLE,
                                          env=self.session.native_env()) as program:
                    wait_page(program.window, 1, "the start")
                    program.window.close()
                    self.assertEqual(program.wait_exit(PROMPTLY), 0)


class XWaylandTest(NativeTestCase):
    """The same program through sway's XWayland, once."""

    NATIVE = False

    def test_sizes_keys_menu_and_closing(self):
        view = self.window.view()
        self.assertEqual(view["shell"], "xwayland")
        # On X11 the desktop entry knows the window by its class (StartupWMClass).
        self.assertEqual(view["window_properties"]["class"], "pikkumerkki")
        self.assertEqual(self.window.geometry().size, MAIN_SIZE)
        self.session.key("Right")
        wait_page(self.window, 2, "Right")
        menu = self.open(app.COMMAND3, app.MENU_TITLE)
        self.assertEqual(menu.geometry().size, MENU_SIZE)
        self.window.close()
        self.assertEqual(self.program.wait_exit(PROMPTLY), 0)


class SamePixelsAsX11Test(NativeTestCase):
    """Each window natively on Wayland, and the same program under X11: the
    same pixels inside every window."""

    x11: XSession

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.x11 = cls.enterClassContext(XSession(*cls.SCREEN))

    def test_every_window_as_under_x11(self):
        x11 = self.enterContext(self.x11.program([str(BINARY)], app.MAIN_TITLE))
        x11.window.wait_active()
        wait_page(x11.window, 1, "the start")
        # The same step on both: page 2, the focus in the note box. (A note
        # typed there is not compared: Qt 6.4 places the glyphs in the text
        # box at fractions of a pixel on Wayland and on whole pixels under
        # X11, so their edges differ; every caption is alike to the pixel.)
        self.session.key("Right")
        self.x11.key("Right")
        shots = {name: self._settled(window, MAIN_SIZE, app.TEXT_AREA)
                 for name, window in (("wayland", self.window), ("x11", x11.window))}
        for name, shot in shots.items():
            self.assertTrue(shows_page(shot, 2), f"{name}: not page 2")
        problem = differences(shots["wayland"].image, shots["x11"].image, app.TEXT_AREA)
        self.assertIsNone(problem, f"the main window: {problem}")

        # The menu, then the About window from it, each with the focus and
        # the pointer over neither. (sway puts the About window over the menu.)
        menus = {"wayland": self.open(app.COMMAND3, app.MENU_TITLE)}
        x11.window.click_in(app.COMMAND3)
        self.x11.x("xdotool", "mousemove", "0", "0")
        menus["x11"] = x11.wait_for_window(app.MENU_TITLE)
        menus["x11"].wait_active()
        self.assertSameWindow(app.MENU_TITLE, menus, MENU_SIZE)
        abouts = {"wayland": self.open(app.TIETOJA, app.ABOUT_TITLE, menus["wayland"])}
        menus["x11"].click_in(app.TIETOJA)
        self.x11.x("xdotool", "mousemove", "0", "0")
        abouts["x11"] = x11.wait_for_window(app.ABOUT_TITLE)
        abouts["x11"].wait_active()
        self.assertSameWindow(app.ABOUT_TITLE, abouts, ABOUT_SIZE)

    def assertSameWindow(self, title: str, windows: dict, size: tuple[int, int]) -> None:
        pictures = {name: self._settled(window, size) for name, window in windows.items()}
        problem = differences(pictures["wayland"].image, pictures["x11"].image, None)
        self.assertIsNone(problem, f"the {title} window: {problem}")

    @staticmethod
    def _settled(window, size: tuple[int, int], text_area: Rect | None = None) -> Screenshot:
        """The window once two looks in a row are alike (but for the caret)."""
        previous: list[Image.Image] = []

        def look(shot: Screenshot) -> Screenshot | None:
            picture = shot.crop(Rect(0, 0, *size))
            same = previous and differences(previous[0], picture, text_area) is None
            previous[:] = [picture]
            return Screenshot(picture, Rect(0, 0, *size)) if same else None

        return window.wait_for(look, "the window to settle")

if __name__ == "__main__":
    unittest.main(verbosity=2)
