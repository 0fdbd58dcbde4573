"""Typing through an input method, IBus or fcitx5 with Chinese, Korean,
Japanese, Hindi and Vietnamese engines, as a desktop runs them, in the real
program, by real keys: the tests of one framework, which a test file of
each runs (libatspi keeps the accessibility bus it met first for the whole
process, so one process tests one framework).

Text being composed is shown in the note box but is not yet its text; what
the engine commits is. The text a screen reader reads (AT-SPI) tells the one
from the other. A page turn or "Uusi" while a composition is open ends it on
the page it was typed on, once, and only there, whichever way the page
turns: by a key the engine lets through, by a click, or by a screen reader's
action, which leaves the focus, and the composition, in the note box. (The
Korean engines commit an ended syllable once more, IBus's a moment later,
fcitx5's plugin at once on the reset that ends it, when the note box may
show another page.) A key that only passes by, Shift on its way to a
letter, ends nothing.
"""

from __future__ import annotations

import re

from . import pikkumerkki as app
from .inputmethod import Fcitx5, InputMethod
from .accessibility import insert_text
from .accessibility_case import AccessibilityTestCase, note_name
from .rows import tests_per_row


# What each engine is typed, what lands of it when the composition is ended
# by the program, and what of that it commits on the way: the Korean ones end
# a syllable when the next one begins. ("+" before a letter: with Shift.)
IBUS_COMPOSED = {"libpinyin": ("nihao", "你好", ""), "hangul": ("gksrmf", "한글", "한"),
                 "kkc": ("nihongo", "にほんご", ""), "m17n:hi:itrans": ("hind", "हिन्द्", "हि"),
                 "Unikey": ("ddepj", "đẹp", "")}
# Words whose letters need Shift in the midst of a composition, and a tap of
# Shift alone ("^"; "\n" is Return), which these engines let through: none of
# them ends the composition. (A tap of Shift is libpinyin's own key: it
# turns to Latin letters.)
IBUS_SHIFTED = {"hangul": [("goTek ", "했다 "), ("dlTdj ", "있어 ")],
                "m17n:hi:itrans": [("merA hindI ", "मेरा हिन्दी ")]}
FCITX5_COMPOSED = {"pinyin": ("nihao", "ni hao", ""), "hangul": ("gksrmf", "한글", "한"),
                   "kkc": ("nihongo", "にほんご", ""), "m17n_hi_itrans": ("hind", "हिन्द्", "हि"),
                   "unikey": ("ddepj", "đẹp", "")}
FCITX5_SHIFTED = {"hangul": IBUS_SHIFTED["hangul"],
                  "m17n_hi_itrans": IBUS_SHIFTED["m17n:hi:itrans"],
                  "pinyin": [("nihao^ ", "你好")], "kkc": [("nihongo^ \n", "日本語")]}


def engine(name: str):
    """The engine a test types with (the framework's first unless it says)."""
    def mark(test):
        test.engine = name
        return test
    return mark


class InputMethodTest(AccessibilityTestCase):
    """The tests of one framework; a subclass names it and its engines."""
    FRAMEWORK = InputMethod
    COMPOSED = IBUS_COMPOSED
    SHIFTED = IBUS_SHIFTED
    PINYIN = "libpinyin"
    # What ends the composition after the arrows, and what it leaves: the
    # candidate libpinyin's arrows came back to; fcitx5's pinyin moves
    # between the syllables with Left and Right, and Escape drops them.
    ARROWS_END = ("space", "你好")
    # What an engine commits by itself on a key it lets through, where that
    # is not the composition as shown: m17n drops the last letter's virama.
    KEY_ENDS = {"m17n:hi:itrans": "हिन्द", "m17n_hi_itrans": "हिन्द"}
    ime: InputMethod | Fcitx5

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.ime = cls.enterClassContext(cls.FRAMEWORK(cls.session, cls.bus.env))

    def program_env(self) -> dict[str, str]:
        return {**super().program_env(), **self.ime.env}

    def setUp(self) -> None:
        self.ime.use(getattr(getattr(self, self._testMethodName), "engine", self.PINYIN))
        super().setUp()
        self.program.window.wait_active()
        self.ime.wait_focused(window=self.program.window)
        self.note = self.note_box()

    def compose(self, keys: str, committed: str = "") -> None:
        """Types keys into the engine and waits until the box shows what they
        compose, the same in two pictures in a row (every key handled); none
        of it is the note's text yet, but what the engine committed on the way."""
        text = self.reader.text(self.note)
        before = self.program.window.screenshot("before composing").crop(app.TEXT_AREA)
        self.session.type(keys)
        previous = [before]

        def settled(shot) -> bool:
            picture = shot.crop(app.TEXT_AREA)
            same = app.same_text(previous[0], picture) and not app.same_text(before, picture)
            previous[:] = [picture]
            return same

        self.program.window.wait_for(settled, f"the composition of {keys!r} to show")
        self.assertEqual(self.reader.text(self.note), text + committed,
                         "composed text counted as typed")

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

    def test_shift_while_composing(self):
        typed = ""
        for name, words in self.SHIFTED.items():
            self.ime.use(name)
            for keys, text in words:
                with self.subTest(engine=name, keys=keys):
                    for token in re.split(r"([\^\n])", keys):
                        if token == "^":
                            self.session.key("shift")
                        elif token == "\n":
                            self.session.key("Return")
                        elif token:
                            self.session.type(token)
                    typed += text
                    self.wait_text(self.note, typed)

    def test_backspace_inside_a_composition(self):
        self.compose("nihaoo")
        self.session.key("BackSpace")  # the engine's: the last letter of the composition
        self.session.key("space")
        self.wait_text(self.note, "你好")

    def test_arrows_in_the_candidate_list_never_turn_the_page(self):
        self.compose("nihao")
        for key in ("Right", "Left", "Down", "Up", "Right", "Left"):
            self.session.key(key)
        end, text = self.ARROWS_END
        self.session.key(end)
        self.wait_text(self.note, text)
        self.assertEqual(self.note.get_name(), note_name(1))
        self.program.window.wait_for(lambda shot: app.shows_page(shot, 1), "page 1 still shown")

    @engine("hangul")
    def test_a_click_in_the_note_while_composing(self):
        # The click ends the syllable where it was typed, and puts the caret
        # at the start, where the Space goes; nothing else comes there.
        self.compose("gksrmf", "한")
        self.program.window.click(app.TEXT_AREA.x + 1, app.TEXT_AREA.y + 4)
        self.wait_text(self.note, "한글")
        self.session.key("space")
        self.wait_text(self.note, " 한글")

    def while_composing(self, engine: str, way: str) -> None:
        """Composes on one page, then turns the page (or empties the notebook)
        one way; the composed text lands once, on the page it was typed on."""
        keys, typed, committed = self.COMPOSED[engine]
        old, new = (2, 1) if way == "action back" else (1, 2)
        if old == 2:
            self.page_by_action("Seuraava sivu", 2)
        if way == "Uusi":
            # A note to see emptied; the menu beside the main window, the
            # focus back in the note box.
            self.assertTrue(insert_text(self.note, 0, "n1"))
            self.wait_text(self.note, "n1")
            self.reader.act(self.control("Valikko"))
            menu = self.reader.window(self.app, app.MENU_TITLE)
            self.program.window.activate()
        self.compose(keys, committed)
        if way == "key":
            self.session.key("Right")  # the engine ends the syllable and lets Right through
        elif way == "click":
            self.program.window.click_in(app.COMMAND2)
        elif way == "Uusi":
            self.reader.act(self.control("Uusi", window=menu))
            self.wait_text(self.note, "")  # the press is done: the action presses as a click does
            new = 1
        else:
            self.reader.act(self.control("Seuraava sivu" if new > old else "Edellinen sivu"))
        self.wait_name(self.note, note_name(new))
        if way == "click":
            self.program.window.click_in(app.TEXT1)  # the focus back in the note box
        # A key goes through the engine after anything it still had to say:
        # the Space is the new page's only text, nothing composed before it.
        self.session.key("space")
        self.wait_text(self.note, " ")
        # Nothing left composing on the screen either.
        self.program.window.wait_for(app.empty_text, f"page {new} to show only the Space")
        if way != "Uusi":
            self.page_by_action("Seuraava sivu" if old > new else "Edellinen sivu", old)
            self.wait_text(self.note, self.KEY_ENDS.get(engine, typed) if way == "key" else typed)


# Every way to turn the page, and "Uusi", with each engine. Right is the
# Korean, Hindi and Vietnamese engines' to let through; the Chinese and
# Japanese ones take it into their candidate lists
# (test_arrows_in_the_candidate_list_never_turn_the_page).
WAYS = {"key": "a_key_that_turns_the_page", "click": "a_click_that_turns_the_page",
        "action": "an_action_that_turns_the_page", "action back": "an_action_that_turns_back",
        "Uusi": "uusi"}


def add_page_turns(test_class: type[InputMethodTest]) -> type[InputMethodTest]:
    """Adds a test of every way to turn the page with each of the class's engines."""
    tests_per_row(test_class, {f"{test} while composing {name}": (name, way)
                               for name in test_class.COMPOSED for way, test in WAYS.items()
                               if not (way == "key" and name in ("libpinyin", "pinyin", "kkc"))},
                  "while_composing", mark=lambda name, _way: engine(name))
    return test_class
