"""Space and Enter held down, and sent as a storm of presses, on every control
of the main window: a key reaches only the control it was aimed at. A button
pressed once does its one thing, however long the key is held or however
many presses follow; when it turns disabled under the focus, the focus goes
to the note box, and the rest of the presses aimed at the button type
nothing there; a window it opens takes none of them. In the note box the
keys type, as meant.

Every case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

import re

from harness import keys
from harness import pikkumerkki as app
from harness.keys import MAIN, KeysTestCase

MENU = app.MENU_TITLE


class HeldKeysTest(KeysTestCase):
    def typed_into_page_2(self, seen, key: str, at_least: int) -> None:
        """The note box took the key, and only it: note 2 grew by it alone."""
        typed = seen.notes[2].removeprefix(keys.NOTES[2])
        self.assertRegex(typed, rf"^{re.escape(key)}{{{at_least},}}$", seen.notes[2])
        self.assert_seen(seen, notes=self.notes_with({2: seen.notes[2]}))

    # --- the note box: the keys type ----------------------------------------------

    def test_space_held_in_the_note_box(self):
        self.focus_main("note")
        self.hold("space")
        self.typed_into_page_2(self.seen(), " ", at_least=5)  # repeated by the X server

    def test_space_storm_in_the_note_box(self):
        self.focus_main("note")
        self.storm(["space"] * keys.STORM)
        seen = self.seen()
        self.assertEqual(seen.notes[2], keys.NOTES[2] + " " * keys.STORM)
        self.assert_seen(seen, notes=self.notes_with({2: seen.notes[2]}))

    def test_enter_held_and_in_a_storm_in_the_note_box(self):
        self.focus_main("note")
        self.hold("Return")
        self.storm(["Return"] * keys.STORM)
        self.typed_into_page_2(self.seen(), "\n", at_least=keys.STORM + 5)

    # --- "<--": one page back; on page 1 it turns disabled, and the rest of the keys
    # type nothing into the note box the focus goes to

    def test_space_held_on_back(self):
        self.focus_main("Edellinen sivu")
        self.hold("space")
        self.assert_seen(self.seen(), page=1)

    def test_space_storm_on_back(self):
        self.focus_main("Edellinen sivu")
        self.storm(["space"] * keys.STORM)
        self.assert_seen(self.seen(), page=1)

    # --- "-->": a page on each press, up to page 10. (The X server repeats a
    # held key as presses and releases, and Qt tells the repeats from presses
    # only when the next press has already come in: a held key may press the
    # button again.)

    def test_space_held_on_forward(self):
        self.focus_main("Seuraava sivu")
        self.hold("space")
        seen = self.seen()
        self.assertIn(seen.page, range(3, 11))
        self.assert_seen(seen, page=seen.page,
                   focus=f"{MAIN}: Seuraava sivu" if seen.page < 10 else None)

    def test_space_storm_on_forward(self):
        self.focus_main("Seuraava sivu")
        self.storm(["space"] * keys.STORM)
        self.assert_seen(self.seen(), page=10)

    # --- "Valikko": the menu opens, and takes none of the keys

    def test_space_held_on_valikko(self):
        self.focus_main("Valikko")
        self.hold("space")
        self.assert_seen(self.seen(), focus=f"{MENU}: Uusi", windows=(app.MAIN_TITLE, MENU))

    def test_space_storm_on_valikko(self):
        self.focus_main("Valikko")
        self.storm(["space"] * keys.STORM)
        self.assert_seen(self.seen(), focus=f"{MENU}: Uusi", windows=(app.MAIN_TITLE, MENU))

    # --- "Lopeta": the program ends

    def test_space_held_on_lopeta(self):
        self.focus_main("Lopeta")
        self.hold("space")
        self.assertEqual(self.program.wait_exit(), 0)

    # --- Enter presses no button

    def test_enter_held_and_in_a_storm_presses_no_button(self):
        self.focus_main("note")
        for name in keys.TABS_FROM_NOTE:
            self.session.key("Tab")
            self.wait_focus(f"{MAIN}: {name}")
            self.hold("Return")
            self.storm(["Return"] * keys.STORM)
        self.assert_seen(self.seen(), focus=f"{MAIN}: Seuraava sivu")


if __name__ == "__main__":
    keys.run()
