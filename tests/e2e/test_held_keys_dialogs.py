"""Space and Enter held down, and sent as a storm of presses, on the About
window's "Sulje" and on "OK" of the message that printing failed (there is
no print service): the window closes, and the menu it goes back to takes
none of the keys that follow: "Tietoja" is not pressed again, nor "Tulosta".
Enter presses no "Sulje".

Every case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

from harness import keys
from harness import pikkumerkki as app
from harness.keys import MAIN, KeysTestCase
from harness.rows import tests_per_row

MENU, ABOUT = app.MENU_TITLE, app.ABOUT_TITLE


class DialogKeysTest(KeysTestCase):
    def space_on_about_sulje(self, storm: bool) -> None:
        self.open_about()
        self.storm(["space"] * keys.STORM) if storm else self.hold("space")
        self.assert_seen(self.seen(), windows=(MAIN, MENU), focus=f"{MENU}: Tietoja")

    def key_on_message(self, key: str, storm: bool) -> None:
        self.open_message()
        self.storm([key] * keys.STORM) if storm else self.hold(key)
        self.assert_seen(self.seen(), windows=(MAIN, MENU), focus=f"{MENU}: Tulosta")

    def test_enter_presses_no_sulje_of_about(self):
        self.open_about()
        self.hold("Return")
        self.storm(["Return"] * keys.STORM)
        self.assert_seen(self.seen(), windows=(MAIN, MENU, ABOUT), focus=f"{ABOUT}: Sulje")


HOW = {"held": False, "storm": True}
tests_per_row(DialogKeysTest, {f"space {how} on About Sulje": storm
                               for how, storm in HOW.items()}, "space_on_about_sulje")
tests_per_row(DialogKeysTest, {f"{key} {how} on the message": (key, storm)
                               for how, storm in HOW.items() for key in ("space", "Return")},
              "key_on_message")


if __name__ == "__main__":
    keys.run()
