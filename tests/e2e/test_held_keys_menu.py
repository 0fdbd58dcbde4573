"""Space and Enter held down, and sent as a storm of presses, on every button
of the menu (there is no print service): each button does its one thing, and
the keys go no further. A window that a button opens or closes takes none of
the keys that follow: "Tietoja" never goes on to the About window's "Sulje",
nor "Sulje" on to "Valikko" in the main window. The message that printing
failed takes no key from the menu, and stays open.

Every case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

from harness import keys
from harness.keys import MAIN, MENU, MENU_OUTCOMES, KeysTestCase
from harness.rows import tests_per_row

class MenuKeysTest(KeysTestCase):
    def space_on_menu_button(self, name: str, storm: bool) -> None:
        self.open_menu_at(name)
        self.storm(["space"] * keys.STORM) if storm else self.hold("space")
        windows, focus, emptied = MENU_OUTCOMES[name]
        self.assert_seen(self.seen(), page=1 if emptied else 2, windows=windows, focus=focus,
                         notes=self.notes_with(emptied=emptied))

    def test_enter_presses_no_button_of_the_menu(self):
        self.open_menu_at("Uusi")
        for name in keys.MENU_BUTTONS:
            if name != "Uusi":
                self.session.key("Tab")
                self.wait_focus(f"{MENU}: {name}")
            self.hold("Return")
            self.storm(["Return"] * keys.STORM)
        self.assert_seen(self.seen(), windows=(MAIN, MENU), focus=f"{MENU}: Sulje")


tests_per_row(MenuKeysTest, {f"space {how} on {name}": (name, storm) for name in MENU_OUTCOMES
                             for how, storm in (("held", False), ("storm", True))},
              "space_on_menu_button")


if __name__ == "__main__":
    keys.run()
