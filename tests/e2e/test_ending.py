"""Ending the program from the main window, and its menu button: "Lopeta"
and closing the main window through the window manager end the program at
once with status 0, also while the menu window is open; "Valikko" shows one
menu window however often it is pressed."""

from __future__ import annotations

import unittest

from harness import pikkumerkki as app
from harness.pikkumerkki import MainWindowTestCase
from harness.rows import tests_per_row

PROMPTLY = 3.0  # seconds: the program ends at once, this is only an upper bound


def alt_f4(test: MainWindowTestCase) -> None:
    test.window.activate()
    test.session.key("alt+F4")


# The ways to end the program, each tried with the menu window closed and open.
ENDINGS = {
    "lopeta": lambda test: test.click(app.COMMAND4),
    "alt_f4": alt_f4,  # openbox's Close binding on the active window
    "close_button": lambda test: test.window.click_title_button("close"),
    "close_request": lambda test: test.window.close(),  # _NET_CLOSE_WINDOW, as a taskbar does
}


class EndingTest(MainWindowTestCase):
    def end(self, ending, with_menu: bool) -> None:
        if with_menu:
            self.open_menu()
        ending(self)
        self.assertEqual(self.program.wait_exit(PROMPTLY), 0)


tests_per_row(EndingTest, {f"{name}{' with menu open' if with_menu else ''} ends program":
                           (ending, with_menu) for name, ending in ENDINGS.items()
                           for with_menu in (False, True)}, "end")


class MenuButtonTest(MainWindowTestCase):
    def test_valikko_shows_one_menu_window(self):
        menu = self.open_menu()
        self.assertEqual(self.session.find_windows(app.MENU_TITLE), [menu])
        self.assertEqual(menu.geometry(), app.MENU_CLIENT)
        # Pressed again, it brings the same window forward.
        self.click(app.PICTURES[0])  # the main window takes the focus back
        self.window.wait_active()
        self.click(app.COMMAND3)
        menu.wait_active()
        self.assertEqual(self.session.find_windows(app.MENU_TITLE), [menu])
        self.assertTrue(menu.viewable())
        self.assertTrue(self.program.running())
        self.wait_page(1, "pressing Valikko twice")


if __name__ == "__main__":
    unittest.main(verbosity=2)
