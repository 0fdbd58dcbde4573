"""Pikkumerkki with Orca: what a blind user hears, read from Orca's own log.

Orca runs on a private session and accessibility bus in a private X
session; the user's keys and clicks are real X input. Each page change, by
the arrow keys and by the two arrow buttons, wherever the focus is, must be
spoken with the new page's number; Tab names every control with its role;
the menu and the About window announce themselves and their first button,
and Escape closes them.
"""

from __future__ import annotations

import re
import time
import unittest

from harness import pikkumerkki as app
from harness.accessibility import AccessibilityBus
from harness.orca_session import Orca
from harness.xsession import XSessionTestCase

LISTEN = 0.6  # seconds a user takes to hear where the focus went


def page_spoken(page: int) -> str:
    """Words that name the page label of that page, and no other page."""
    return rf"\bViesti: {page}(?!\d)"


def control_spoken(name: str, role: str) -> str:
    """Orca naming a control that took the focus: its name, then its role."""
    return rf"^{re.escape(name)} {role}\b"


class ScreenReaderTestCase(XSessionTestCase):
    """One X session, bus and Orca for the class; the program afresh for each test."""

    bus: AccessibilityBus
    orca: Orca

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus = cls.enterClassContext(AccessibilityBus(cls.session))
        cls.orca = cls.enterClassContext(Orca(cls.session, cls.bus))

    def setUp(self) -> None:
        super().setUp()
        self.session.artefacts.add_log(self.orca.log)
        since = self.orca.mark()
        # No print service: nothing here prints.
        env = {**self.bus.env, "CUPS_SERVER": str(self.session.tmp / "no-print-service")}
        self.program = self.start([str(app.BINARY)], app.MAIN_TITLE, env=env)
        self.window = self.program.window
        self.window.wait_active()
        self.orca.wait_said(control_spoken("Muistiinpano, sivu 1", "text"), since)

    def act(self, action: str) -> None:
        """'key Right', 'click -->', ...: real input, as the user gives it."""
        kind, what = action.split(" ", 1)
        if kind == "type":
            self.session.type(what)
        elif kind == "click":
            self.window.click_in({"<--": app.COMMAND1, "-->": app.COMMAND2,
                                  "Valikko": app.COMMAND3}[what])
        else:
            self.session.key(*what.split())

    def hear(self, action: str, *patterns: str) -> list[str]:
        """Does the action and waits until Orca has said words matching each
        pattern, in any order; returns everything said since the action."""
        since = self.orca.mark()
        self.act(action)
        for pattern in patterns:
            self.orca.wait_said(pattern, since)
        return self.orca.utterances(since)


class PageChangeTest(ScreenReaderTestCase):
    # From page 1: each step, and the page it shows. The clicks move the focus
    # to the buttons, so the keys after them page from a button.
    STEPS = [
        ("key Right", 2),  # the focus in the note box
        ("key Right", 3),
        ("key Left", 2),
        ("click -->", 3),
        ("click <--", 2),
        ("key Left", 1),  # the focus on "<--", which then goes out of use
        ("key Right", 2),
    ]

    def test_every_page_change_speaks_the_new_page(self):
        for action, page in self.STEPS:
            with self.subTest(action=action, page=page):
                said = self.hear(action, page_spoken(page))
                others = [words for words in said if re.search(r"\bViesti: \d", words)
                          and not re.search(page_spoken(page), words)]
                self.assertEqual(others, [], f"after {action}, another page was spoken")


class PageContentsTest(ScreenReaderTestCase):
    # From page 1 with "yksi", page 2 with "kaksi", the others empty: each
    # step, and all that Orca says after it. A turn says the page and whether
    # it is empty, and nothing of the note: the caret stands at its start, as
    # the letter Delete leaves under it tells.
    STEPS = [
        ("key Right", ["notification Viesti: 2."]),
        ("key Delete", ["delete", "a"]),  # "kaksi" becomes "aksi"
        ("key Right", ["notification Viesti: 3, tyhjä sivu."]),
        ("key Left", ["notification Viesti: 2."]),
        ("key Left", ["notification Viesti: 1."]),
        ("key Right", ["notification Viesti: 2."]),
        ("key shift+Right", ["left shift", "notification Viesti: 3, tyhjä sivu."]),
        ("key ctrl+Left", ["left control", "notification Viesti: 2."]),
    ]
    # Orca may also speak the word at the caret after a key that moves by
    # words: the new note's first, whole.
    WORD_KEYS = {"key ctrl+Left": "aksi"}

    def test_a_turn_says_whether_the_page_is_empty_and_moves_no_caret(self):
        self.hear("type yksi", r"^i$")
        self.hear("key Right", page_spoken(2))
        self.hear("type kaksi", r"^i$")
        self.hear("key Left", page_spoken(1))
        for action, heard in self.STEPS:
            with self.subTest(action=action):
                since = self.orca.mark()
                self.act(action)
                self.orca.wait_for(lambda words: words == heard[-1], f"Orca to say {heard[-1]!r}",
                                   since)
                time.sleep(LISTEN)  # anything more it says
                said = [words for words in self.orca.utterances(since)
                        if words != self.WORD_KEYS.get(action)]
                self.assertEqual(said, heard)


class NavigationTest(ScreenReaderTestCase):
    def test_tab_names_every_control_with_its_role(self):
        self.hear("key Right", page_spoken(2))  # "<--" is in use from page 2 on
        for name, role in (("Edellinen sivu", "push button"), ("Valikko", "push button"),
                           ("Lopeta", "push button"), ("Seuraava sivu", "push button"),
                           ("Muistiinpano, sivu 2", "text")):
            with self.subTest(control=name):
                self.hear("key Tab", control_spoken(name, role))

    # By the keyboard, as a blind user opens them. (After a click Orca 43 may
    # take the window that the click opened for the one it already knew, and
    # name only its focused button: it looks at the click after the window is
    # there.)
    def test_menu_and_about_announce_themselves_and_escape_closes_them(self):
        self.hear("key Right", page_spoken(2))
        self.hear("key Tab Tab", control_spoken("Valikko", "push button"))
        self.hear("key space", control_spoken(app.MENU_TITLE, "dialog"),
                  control_spoken("Uusi", "push button"))
        menu = self.program.wait_for_window(app.MENU_TITLE)
        # Where a window opened or closed, the user listens before the next
        # key: keys at once still belong to the presses before.
        time.sleep(LISTEN)
        # "Uusi" empties the notebook and shows page 1, and says so.
        self.hear("key space", r"^notification Muistio tyhjennetty\. Viesti: 1, tyhjä sivu\.$")
        self.hear("key Escape", control_spoken(app.MAIN_TITLE, "frame"),
                  control_spoken("Valikko", "push button"))
        self.assertFalse(menu.viewable(), "Escape left the menu shown")

        time.sleep(LISTEN)
        self.hear("key space", control_spoken("Uusi", "push button"))
        time.sleep(LISTEN)
        # On page 1 too, with nothing to show anew.
        self.hear("key space", r"^notification Muistio tyhjennetty\. Viesti: 1, tyhjä sivu\.$")
        self.hear("key Tab Tab", control_spoken("Tietoja", "push button"))
        # The About window says what it is about: the product and its version.
        said = self.hear("key space", control_spoken(app.ABOUT_TITLE, "dialog"),
                         control_spoken("Sulje", "push button"))
        self.assertRegex(next(words for words in said if words.startswith(app.ABOUT_TITLE)),
                         rf"^{app.ABOUT_TITLE} dialog Pikkumerkki, versio 1\.0 Tekijänoikeus ")
        about = self.program.wait_for_window(app.ABOUT_TITLE)
        time.sleep(LISTEN)
        self.hear("key Escape", control_spoken(app.MENU_TITLE, "dialog"))
        self.assertFalse(about.viewable(), "Escape left the About window shown")
        self.assertTrue(menu.viewable())

    def test_the_text_attributes_command_tells_the_notes_look(self):
        self.hear("type Osta", r"^a$")
        since = self.orca.mark()
        self.act("key Insert+f")
        self.orca.wait_said(r"^background color: ", since)
        said = self.orca.utterances(since)
        self.assertEqual(len(said), 4, said)
        for words, pattern in zip(said, (r"^size: \d+$", r"^family name: \w",
                                         r"^foreground color: black$",
                                         r"^background color: yellow$")):
            self.assertRegex(words, pattern)

    def test_flat_review_tells_the_current_page_among_the_indicators(self):
        self.hear("key Right Right", page_spoken(3))
        # Orca's review of the window's bottom line, the page label, then of
        # the line above it, the indicators.
        self.hear("key Insert+KP_Page_Up", r"^Viesti: 3$")
        since = self.orca.mark()
        self.act("key KP_Home")
        row = self.orca.wait_said(r"^Sivu 1\b", since)
        self.assertEqual(row, " ".join(f"Sivu {page}" + (", nykyinen" if page == 3 else "")
                                       for page in range(1, 11)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
