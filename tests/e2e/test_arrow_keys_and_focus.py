"""An arrow key on a button leaves the focus where it was: the Space that
follows presses the same button. In the main window Left and Right turn the
page, Up and Down nothing; each of them, then Space, from each of the four
buttons; Left and Right at the first and last page, where they turn nothing;
and the walk that once ended the program, "Valikko", "Sulje", Right, Space.
In the menu, arrows towards either end of its row of buttons, then Space,
from each of them: the Space presses that button, never its neighbour (from
"Sulje", "Uusi" would have emptied the notebook).

Every case starts on page 2, with a note on pages 1 and 2 (keys.NOTES).
"""

from __future__ import annotations

import time

from harness import keys
from harness import pikkumerkki as app
from harness.keys import MAIN, MENU_OUTCOMES, KeysTestCase, note_name
from harness.rows import tests_per_row

MENU = app.MENU_TITLE
AFTER = 0.15  # seconds between the arrow and the Space: one move of a hand
PAUSE = 0.6  # seconds a user waits to see what a key did


def on_button(name: str, page: int):
    """What the Space does on each button after the arrow: (page, windows, focus)."""
    return {
        "Edellinen sivu": (page - 1, (MAIN,), f"{MAIN}: Edellinen sivu"),
        "Seuraava sivu": (page + 1, (MAIN,), f"{MAIN}: Seuraava sivu"),
        "Valikko": (page, (MAIN, MENU), f"{MENU}: Uusi"),
    }[name]


class ArrowKeysTest(KeysTestCase):
    def arrow_then_space(self, name: str, arrow: str) -> None:
        self.focus_main(name)
        self.session.key(arrow)
        time.sleep(AFTER)
        self.session.key("space")
        if name == "Lopeta":
            self.assertEqual(self.program.wait_exit(), 0, "Space on Lopeta ends the program")
            return
        turned = {"Left": 1, "Right": 3}.get(arrow, 2)  # Up and Down turn nothing
        if name == "Edellinen sivu" and turned < 3:
            # On page 1 "<--" is disabled: the focus went to the note box (and
            # a Space aimed at "<--" after Left typed nothing there).
            self.assert_seen(self.seen(), 1, (MAIN,), f"{MAIN}: {note_name(1)}")
            return
        self.assert_seen(self.seen(), *on_button(name, turned))

    def arrows_then_space_in_the_menu(self, name: str, arrows: tuple[str, ...]) -> None:
        self.open_menu_at(name)
        self.session.key(*arrows)
        time.sleep(AFTER)
        self.session.key("space")
        windows, focus, emptied = MENU_OUTCOMES[name]
        self.assert_seen(self.seen(), page=1 if emptied else 2, windows=windows, focus=focus,
                         notes=self.notes_with(emptied=emptied))

    def test_right_at_the_last_page_leaves_the_focus(self):
        self.focus_main("Valikko")
        self.session.key(*["Right"] * (app.PAGES - 2))
        self.reader.wait(lambda: self.note.get_name() == note_name(app.PAGES), "the last page")
        self.session.key("Right")  # turns nothing
        time.sleep(AFTER)
        self.session.key("space")
        self.assert_seen(self.seen(), *on_button("Valikko", app.PAGES))

    def test_left_at_the_first_page_leaves_the_focus(self):
        self.focus_main("Seuraava sivu")
        self.session.key("Left")
        self.session.key("Left")  # turns nothing
        time.sleep(AFTER)
        self.session.key("space")
        self.assert_seen(self.seen(), *on_button("Seuraava sivu", 1))

    def test_valikko_sulje_right_space(self):
        # By the keyboard alone: the menu opened and closed again.
        self.focus_main("Valikko")
        self.session.key("space")
        self.wait_focus(f"{MENU}: Uusi")
        time.sleep(PAUSE)
        self.session.key("Tab", "Tab", "Tab")
        self.wait_focus(f"{MENU}: Sulje")
        time.sleep(PAUSE)
        self.session.key("space")
        self.wait_focus(f"{MAIN}: Valikko")
        time.sleep(PAUSE)
        self.session.key("Right")
        time.sleep(AFTER)
        self.session.key("space")
        # The menu shows again as it was left, with the focus on its "Sulje".
        self.assert_seen(self.seen(), 3, (MAIN, MENU), f"{MENU}: Sulje")


tests_per_row(ArrowKeysTest, {f"{arrow} then space on {name}": (name, arrow)
                              for name in keys.TABS_FROM_NOTE
                              for arrow in ("Left", "Right", "Up", "Down")}, "arrow_then_space")
tests_per_row(ArrowKeysTest, {f"arrows {way} then space on {name} in the menu": (name, arrows)
                              for name in keys.MENU_BUTTONS
                              for way, arrows in (("down", ("Down", "Right")),
                                                  ("up", ("Up", "Left")))},
              "arrows_then_space_in_the_menu")


if __name__ == "__main__":
    keys.run()
