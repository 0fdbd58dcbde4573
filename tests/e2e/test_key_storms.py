"""Storms of mixed keys on the main window's buttons.

A storm of Space, Enter, Left, Right and a letter, one press after another,
from "<--", "-->" and "Valikko": the arrows turn pages and the Spaces press
the button they were aimed at, but no note changes, no window opens but the
menu that "Valikko" opens, and the menu takes none of the keys.

And a storm with a stray Up in it, from "-->": Up moves the focus nowhere,
and the Space that ends it presses "-->", not "Lopeta" beside it.

Every case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

import random

from harness import keys
from harness import pikkumerkki as app
from harness.keys import MAIN, KeysTestCase
from harness.rows import tests_per_row

MENU = app.MENU_TITLE
MIXED = ["space", "space", "Return", "Left", "Right", "k"]
MIXED_STORM = 100


class KeyStormTest(KeysTestCase):
    def mixed_storm(self, name: str, seed: int) -> None:
        self.focus_main(name)
        rng = random.Random(seed)
        self.storm([rng.choice(MIXED) for _ in range(MIXED_STORM)])
        seen = self.seen()
        self.assertTrue(seen.running, "the program ended")
        self.assertEqual(seen.notes, self.notes_with())
        self.assertEqual(seen.windows, sorted((MAIN, MENU) if name == "Valikko" else (MAIN,)))
        if name == "Valikko":
            self.assertTrue(seen.focus.startswith(f"{MENU}: "), seen.focus)

    def test_stray_up_in_a_storm_on_seuraava_sivu(self):
        self.focus_main("Seuraava sivu")
        self.storm(["Return", "Up", "Escape", "Escape", "Escape", "space"], delay_ms=15)
        self.assert_seen(self.seen(), 3, (MAIN,), f"{MAIN}: Seuraava sivu")


tests_per_row(KeyStormTest, {f"mixed storm on {name}": (name, seed) for seed, name
                             in enumerate(("Edellinen sivu", "Seuraava sivu", "Valikko"))},
              "mixed_storm")


if __name__ == "__main__":
    keys.run()
