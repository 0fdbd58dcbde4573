"""Typing through an input method: IBus with a Chinese and a Korean engine,
as a desktop runs them, in the real program, by real keys.

Text being composed is shown in the note box but is not yet its text; what
the engine commits is. The text a screen reader reads (AT-SPI) tells the one
from the other. A page turn or "Uusi" while a composition is open ends it on
the page it was typed on, whichever way the page turns: by a key the engine
lets through, by a click, or by a screen reader's action, which leaves the
focus, and the composition, in the note box.
"""

from __future__ import annotations

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))  # xsession, pikkumerkki

import pikkumerkki as app  # noqa: E402
from inputmethod import InputMethod  # noqa: E402
from test_accessibility import AccessibilityTestCase, note_name  # noqa: E402


def engine(name: str):
    """The engine a test types with (libpinyin unless it says)."""
    def mark(test):
        test.engine = name
        return test
    return mark


class InputMethodTest(AccessibilityTestCase):
    ime: InputMethod

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.ime = cls.enterClassContext(InputMethod(cls.session, cls.bus.env))

    def program_env(self) -> dict[str, str]:
        return {**super().program_env(), **self.ime.env}

    def setUp(self) -> None:
        self.ime.use(getattr(getattr(self, self._testMethodName), "engine", "libpinyin"))
        super().setUp()
        self.program.window.wait_active()
        self.note = self.note_box()

    def compose(self, keys: str) -> None:
        """Types keys into the engine and waits until the box shows what they
        compose; none of it is the note's text yet."""
        text = self.reader.text(self.note)
        before = self.program.window.screenshot("before composing").crop(app.TEXT_AREA)
        self.session.type(keys)
        self.program.window.wait_for(
            lambda shot: not app.same_text(shot.crop(app.TEXT_AREA), before),
            f"the composition of {keys!r} to show")
        self.assertEqual(self.reader.text(self.note), text, "composed text counted as typed")

    def test_composed_text_is_exact(self):
        self.compose("nihao")
        self.session.key("space")
        self.wait_text(self.note, "你好")
        self.compose("zaijian")
        self.session.key("space")
        self.wait_text(self.note, "你好再见")
        # It is the page's note: it is there again after paging away and back.
        self.page_by_action("Seuraava sivu", 2)
        self.wait_text(self.note, "")
        self.page_by_action("Edellinen sivu", 1)
        self.wait_text(self.note, "你好再见")

    def test_backspace_inside_a_composition(self):
        self.compose("nihaoo")
        self.session.key("BackSpace")  # the engine's: the last letter of the composition
        self.session.key("space")
        self.wait_text(self.note, "你好")

    def test_arrows_in_the_candidate_list_never_turn_the_page(self):
        self.compose("nihao")
        for key in ("Right", "Left", "Down", "Up", "Right", "Left"):
            self.session.key(key)
        self.session.key("space")
        self.wait_text(self.note, "你好")
        self.assertEqual(self.note.get_name(), note_name(1))
        self.program.window.wait_for(lambda shot: app.shows_page(shot, 1), "page 1 still shown")

    @engine("hangul")
    def test_a_key_that_turns_the_page_while_composing(self):
        self.compose("gks")  # the syllable 한, still open
        self.session.key("Right")  # the engine ends the syllable and lets Right through
        self.wait_name(self.note, note_name(2))
        self.wait_text(self.note, "")
        self.page_by_action("Edellinen sivu", 1)
        self.wait_text(self.note, "한")

    def test_a_click_that_turns_the_page_while_composing(self):
        self.compose("nihao")
        self.program.window.click_in(app.COMMAND2)
        self.wait_name(self.note, note_name(2))
        self.wait_text(self.note, "")
        self.page_by_action("Edellinen sivu", 1)
        self.wait_text(self.note, "你好")

    def test_an_action_that_turns_the_page_while_composing(self):
        # Forward: the composition stays on page 1, and the next Space is a
        # space on page 2, where nothing was left composing.
        self.compose("nihao")
        self.page_by_action("Seuraava sivu", 2)
        self.session.key("space")
        self.wait_text(self.note, " ")
        # And back, from page 2, after the space just typed.
        self.compose("nihao")
        self.page_by_action("Edellinen sivu", 1)
        self.session.key("space")
        self.wait_text(self.note, " 你好")
        self.page_by_action("Seuraava sivu", 2)
        self.wait_text(self.note, " 你好")

    def test_uusi_while_composing(self):
        # The menu beside the main window, the focus back in the note box.
        self.reader.act(self.control("Valikko"))
        menu = self.reader.window(self.app, app.MENU_TITLE)
        self.program.window.activate()
        self.compose("nihao")
        self.reader.act(self.control("Uusi", window=menu))
        # Done when the box is empty on the screen: no composition shown.
        self.program.window.wait_for(app.empty_text, "the emptied page 1")
        self.wait_text(self.note, "")
        self.session.key("space")  # a space on the empty page 1, nothing composed
        self.wait_text(self.note, " ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
