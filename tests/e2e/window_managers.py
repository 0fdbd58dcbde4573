"""The program under the window managers people use, each in a run of its own:

    window_managers.py openbox | xfwm4 | mutter | kwin_x11

A short walk (the windows at their places and sizes with the frames wholly
outside them, paging by keys and buttons, the menu and the About window,
restoring the minimized main window, the two ways of closing it), and what
"Valikko" and "Tietoja" do with their window in every state it can be left
in: hidden, minimized, behind the main window, on another workspace, rolled
up into its title bar, dragged mostly off the screen. Each time the window
comes back where the user is, on top, active, unrolled and wholly on the
screen, and the user stays on the workspace they were on.
"""

from __future__ import annotations

import io
import os
import subprocess
import sys
import unittest
from typing import Callable

from PIL import Image, ImageChops

from harness import pikkumerkki as app
from harness.pikkumerkki import MainWindowTestCase, same_image
from harness.rows import tests_per_row
from harness.xsession import WINDOW_MANAGERS, Rect, Screenshot, Window, wait_until

if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] in WINDOW_MANAGERS:
    os.environ["XSESSION_WINDOW_MANAGER"] = sys.argv.pop(1)
WINDOW_MANAGER = os.environ.get("XSESSION_WINDOW_MANAGER", "openbox")

PROMPTLY = 3.0  # seconds: closing ends the program at once, this is only an upper bound


def ring(client: Rect, width: int) -> list[tuple[int, int]]:
    """The pixels (in client coordinates) of the band along the client area's edges."""
    return [(x, y) for x in range(client.width) for y in range(client.height)
            if min(x, y, client.width - 1 - x) < width]


class WindowManagerTestCase(MainWindowTestCase):
    WINDOW_MANAGER = WINDOW_MANAGER

    def open_about(self, menu: Window) -> Window:
        menu.click_in(app.TIETOJA)
        about = self.program.wait_for_window(app.ABOUT_TITLE)
        about.wait_active()
        return about


def own_pixels(window: Window) -> Image.Image:
    """What the window itself holds, whatever a compositor shows of it yet."""
    data = subprocess.run(["import", "-window", window.id, "-depth", "8", "ppm:-"],
                          env=window.session.env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30, check=True)
    image = Image.open(io.BytesIO(data.stdout))
    image.load()
    return image.convert("RGB")


def settled_picture(window: Window, what: str) -> Screenshot:
    """The window's picture on the screen once it is drawn there: the same as
    the window's own pixels (a compositor under load may still show what was
    behind a window just mapped), and the same twice in a row."""
    previous: list[Image.Image] = []

    def settled(shot: Screenshot) -> Screenshot | None:
        same = previous and same_image(previous[0], shot.image)
        previous[:] = [shot.image]
        shown = same_image(shot.image.convert("RGB"), own_pixels(window))
        return shot if same and shown else None

    return window.wait_for(settled, what)


class WalkTest(WindowManagerTestCase):
    def test_windows_at_their_places_and_sizes_framed_outside(self):
        self.session.key("Right")  # page 2: every button enabled
        shot = self.wait_page(2, "Right")
        self.assertTrue(app.empty_text(shot), "the empty note box, all yellow")
        self.check_window("main", self.window, app.CLIENT, shot)
        menu = self.open_menu()
        self.check_window("menu", menu, app.MENU_CLIENT)
        about = self.open_about(menu)
        self.check_window("about", about, app.ABOUT_CLIENT, settled_picture(about, "about"))

    def check_window(self, name: str, window: Window, client: Rect,
                     shot: Screenshot | None = None) -> None:
        """At its place and size, fixed, its frame around it on the screen, and
        (in a screenshot of it on top) nothing of a frame along the client
        area's edges, where the layout leaves its background."""
        with self.subTest(window=name):
            self.assertEqual(window.geometry(), client)
            hints = window.property("WM_NORMAL_HINTS") or ""
            for limit in ("minimum", "maximum"):
                self.assertIn(f"program specified {limit} size: {client.width} by "
                              f"{client.height}", hints)
            frame, screen = window.frame(), self.session.screen
            self.assertTrue(frame.x <= client.x and frame.y <= client.y
                            and frame.right >= client.right and frame.bottom >= client.bottom,
                            f"frame {frame} around {client}")
            self.assertTrue(frame.x >= 0 and frame.y >= 0 and frame.right <= screen.right
                            and frame.bottom <= screen.bottom, f"frame {frame}")
            if shot:
                background = shot.pixel(2, 2)
                stray = {shot.pixel(x, y) for x, y in ring(client, 6)} - {background}
                self.assertEqual(stray, set(), f"on the {background} background")

    def test_paging_by_keys_and_buttons(self):
        for action, page in (("key Right", 2), ("key Right", 3), ("key Left", 2),
                             ("click -->", 3), ("click <--", 2), ("click <--", 1)):
            self.step(action, page)

    def test_menu_and_about_open_and_close(self):
        menu = self.open_menu()
        about = self.open_about(menu)
        about.click_in(app.ABOUT_SULJE)
        wait_until(lambda: not about.viewable(), "the About window to close")
        self.assertTrue(menu.viewable())
        menu.click_in(app.MENU_SULJE)
        wait_until(lambda: not menu.viewable(), "the menu to close")
        self.window.wait_active()
        self.step("key Right", 2)

    def test_minimized_main_window_restored_as_it_was(self):
        self.step("key Right", 2)
        self.window.minimize()
        wait_until(self.window.minimized, "the main window to be minimized")
        self.window.activate()  # as a taskbar restores it
        # At its place and as it was (a window manager may show a restored
        # window moving there: each look reads its place afresh).
        wait_until(lambda: self.window.geometry() == app.CLIENT
                   and app.shows_page(self.window.screenshot("restored"), 2),
                   f"the main window at {app.CLIENT} on page 2",
                   on_timeout=lambda message: self.session.failure_note(
                       f"{message}: at {self.window.geometry()}"))


class ClosingTest(WindowManagerTestCase):
    def test_alt_f4_ends_the_program(self):
        self.window.activate()
        self.session.key("alt+F4")
        self.assertEqual(self.program.wait_exit(PROMPTLY), 0)

    def test_close_request_ends_the_program(self):
        self.open_menu()
        self.window.close()  # _NET_CLOSE_WINDOW, as a taskbar does
        self.assertEqual(self.program.wait_exit(PROMPTLY), 0)


class ShowFormTest(WindowManagerTestCase):
    """Each window in each state, then its button: made one test each below."""

    def setUp(self) -> None:
        super().setUp()
        if int(self.session.property("root", "_NET_NUMBER_OF_DESKTOPS") or "1") < 4:
            self.session.x("wmctrl", "-n", "4")
        self.desktop = self.session.current_desktop()
        self.place: Rect | None = None  # where the window comes back, when not where it was

    def menu_window(self) -> tuple[Window, Callable[[], None]]:
        """The menu, shown, and how to show it again: "Valikko"."""
        return self.open_menu(), lambda: self.click(app.COMMAND3)

    def about_window(self) -> tuple[Window, Callable[[], None]]:
        """The About window, shown, and how to show it again: "Tietoja" in the
        menu, itself brought forward first by "Valikko"."""
        menu = self.open_menu()
        about = self.open_about(menu)

        def tietoja() -> None:
            self.click(app.COMMAND3)
            menu.wait_active()
            menu.click_in(app.TIETOJA)

        return about, tietoja

    # --- the states, each made as a user (or a taskbar, a pager) makes it ------

    def hidden(self, window: Window) -> None:
        window.click_in(app.MENU_SULJE if window.title() == app.MENU_TITLE else app.ABOUT_SULJE)
        wait_until(lambda: not window.viewable(), "the window to be hidden")

    def minimized(self, window: Window) -> None:
        window.minimize()
        self.session.sync_window_manager()
        if not window.minimized():
            self.skipTest(f"{WINDOW_MANAGER} minimizes no dialog window")

    def behind_main_window(self, window: Window) -> None:
        self.window.click_in(app.LABEL2)  # where neither the menu nor the About window lies
        self.window.wait_active()
        self.session.sync_window_manager()
        if not self.stacked_above(self.window, window):
            self.skipTest(f"{WINDOW_MANAGER} keeps a dialog window above the main window")

    def on_another_workspace(self, window: Window) -> None:
        other = 1 if self.desktop == 0 else 0
        window.move_to_desktop(other)
        wait_until(lambda: window.desktop() == other, "the window to be on another workspace")
        self.window.activate()
        self.session.sync_window_manager()
        if window.desktop() != other:
            self.skipTest(f"{WINDOW_MANAGER} brings a dialog window back with the main window")

    def shaded(self, window: Window) -> None:
        window.shade()
        self.session.sync_window_manager()
        if not window.shaded():
            self.skipTest(f"{WINDOW_MANAGER} rolls up no dialog window")
        self.window.activate()

    def off_the_screen(self, window: Window) -> None:
        """Dragged until a corner of it is left on the screen, and left shown there."""
        left, right, top, bottom = window.frame_extents()
        screen = self.session.screen
        self.session.x("xdotool", "windowmove", window.id, str(screen.right - 14),
                       str(screen.bottom - 8))
        self.session.sync_window_manager()
        if window.geometry().x < screen.right - 100:
            self.skipTest(f"{WINDOW_MANAGER} keeps a window on the screen")
        self.window.activate()
        client = window.geometry()
        # Back just far enough to be wholly on the screen, frame and all.
        self.place = Rect(screen.right - right - client.width, screen.bottom - bottom - client.height,
                          client.width, client.height)

    def stacked_above(self, upper: Window, lower: Window) -> bool:
        order = self.session.stacking()
        return upper.id in order and lower.id in order and order.index(upper.id) > order.index(
            lower.id)

    def check(self, which: str, state: str) -> None:
        window, show_again = getattr(self, f"{which}_window")()
        seen = settled_picture(window, f"{which} as first shown").image
        getattr(self, state)(window)
        show_again()

        title = {"menu": app.MENU_TITLE, "about": app.ABOUT_TITLE}[which]

        def back() -> bool:
            nonlocal window
            # The window may come back as a new one of the same title.
            found = self.session.find_windows(title, visible_only=True)
            if len(found) == 1:
                window = found[0]
            return (window.viewable() and "Normal" in (window.property("WM_STATE") or "")
                    and window.desktop() in (None, self.desktop)
                    and self.stacked_above(window, self.window) and window.is_active()
                    and not window.shaded())

        wait_until(back, f"the {which} window back, on top and active after being {state}",
                   on_timeout=lambda message: self.session.failure_note(
                       f"{message}: state {window.property('WM_STATE')!r} "
                       f"{window.property('_NET_WM_STATE')!r}, "
                       f"desktop {window.desktop()} (the user's {self.session.current_desktop()}),"
                       f" active {self.session.active_window()}, stacking "
                       f"{self.session.stacking()} (main {self.window.id}, it {window.id})"))
        self.assertEqual(self.session.current_desktop(), self.desktop, "the user was moved")
        # At its place (a window manager may show a restored window moving there).
        place = self.place or {"menu": app.MENU_CLIENT, "about": app.ABOUT_CLIENT}[which]
        wait_until(lambda: window.geometry() == place, f"the {which} window at {place}",
                   on_timeout=lambda message: f"{message}: at {window.geometry()}")
        if self.session.artefacts:
            self.session.artefacts.remember(f"{which} as first shown", seen)
        window.wait_for(lambda shot: same_image(shot.image, seen), "the window as first shown",
                        describe=lambda shot: "it differs within "
                        f"{ImageChops.difference(shot.image, seen).getbbox()}")


tests_per_row(ShowFormTest, {f"{which} {state}": (which, state) for which in ("menu", "about")
                             for state in ("hidden", "minimized", "behind_main_window",
                                           "on_another_workspace", "shaded", "off_the_screen")},
              "check")


if __name__ == "__main__":
    unittest.main(verbosity=2)
