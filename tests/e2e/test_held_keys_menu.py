"""Space and Enter held down, and sent as a storm of presses, on every button
of the menu, the About window and the message that printing failed (there is
no print service): each button does its one thing, and the keys go no
further. A window that a button opens or closes takes none of the keys that
follow: "Tietoja" never goes on to the About window's "Sulje", nor "Sulje"
on to "Valikko" in the main window, nor "OK" of the message on to
"Tulosta". The message itself takes no key from the menu, and stays open.

Every case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

import keys
import pikkumerkki as app
from keys import MAIN, KeysTestCase
from xsession import Rect, wait_until

MENU, ABOUT, FAILED = app.MENU_TITLE, app.ABOUT_TITLE, app.PRINT_FAILED_TITLE

# What each menu button does, once: (windows shown, the focus, emptied).
MENU_OUTCOMES = {
    "Uusi": ((MAIN, MENU), f"{MENU}: Uusi", True),
    "Tulosta": ((MAIN, MENU, FAILED), f"{MENU}: Tulosta", False),
    "Tietoja": ((MAIN, MENU, ABOUT), f"{ABOUT}: Sulje", False),
    "Sulje": ((MAIN,), f"{MAIN}: Valikko", False),
}


class MenuKeysTest(KeysTestCase):
    def check(self, seen, windows, focus, emptied=False):
        self.assertTrue(seen.running, "the program ended")
        self.assertEqual(seen.windows, sorted(windows))
        self.assertEqual(seen.focus, focus)
        self.assertEqual(seen.page, 1 if emptied else 2)
        self.assertEqual(seen.notes, self.notes_with(emptied=emptied))

    def space_on_menu_button(self, name: str, storm: bool) -> None:
        self.open_menu_at(name)
        self.storm(["space"] * keys.STORM) if storm else self.hold("space")
        self.check(self.seen(), *MENU_OUTCOMES[name])

    def enter(self) -> None:
        self.hold("Return")
        self.storm(["Return"] * keys.STORM)

    def test_enter_presses_no_button_of_the_menu_and_about(self):
        self.open_menu_at("Uusi")
        for name in keys.MENU_BUTTONS:
            if name != "Uusi":
                self.session.key("Down")
                self.wait_focus(f"{MENU}: {name}")
            self.enter()
        self.open_about()
        self.enter()
        self.check(self.seen(), (MAIN, MENU, ABOUT), f"{ABOUT}: Sulje")

    # --- the About window's "Sulje": it hides, and the menu's "Tietoja" stays unpressed

    def test_space_held_on_about_sulje(self):
        self.open_about()
        self.hold("space")
        self.check(self.seen(), (MAIN, MENU), f"{MENU}: Tietoja")

    def test_space_storm_on_about_sulje(self):
        self.open_about()
        self.storm(["space"] * keys.STORM)
        self.check(self.seen(), (MAIN, MENU), f"{MENU}: Tietoja")

    # --- the message that printing failed: read, then closed with its "OK"

    def open_message(self) -> None:
        """Presses "Tulosta" with the mouse, and clicks the message to read it."""
        menu = self.open_menu()
        menu.click_in(app.TULOSTA)
        [message] = wait_until(lambda: self.session.find_windows(FAILED, visible_only=True),
                               "the message that printing failed",
                               on_timeout=self.session.failure_note)
        wait_until(message.managed, "the message to be framed")
        message.click_in(Rect(4, 4, 1, 1))
        message.wait_active()
        self.wait_focus(f"{FAILED}: OK")

    def key_on_message(self, key: str, storm: bool) -> None:
        self.open_message()
        self.storm([key] * keys.STORM) if storm else self.hold(key)
        self.check(self.seen(), (MAIN, MENU), f"{MENU}: Tulosta")


for _name in MENU_OUTCOMES:
    _test = _name.lower()
    setattr(MenuKeysTest, f"test_space_held_on_{_test}",
            lambda self, name=_name: self.space_on_menu_button(name, storm=False))
    setattr(MenuKeysTest, f"test_space_storm_on_{_test}",
            lambda self, name=_name: self.space_on_menu_button(name, storm=True))
for _key in ("space", "Return"):
    setattr(MenuKeysTest, f"test_{_key.lower()}_held_on_the_message",
            lambda self, key=_key: self.key_on_message(key, storm=False))
    setattr(MenuKeysTest, f"test_{_key.lower()}_storm_on_the_message",
            lambda self, key=_key: self.key_on_message(key, storm=True))


if __name__ == "__main__":
    keys.run()
