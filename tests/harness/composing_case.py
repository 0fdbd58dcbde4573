"""The note box beside Qt's own plain text box, under the same keys, in the
same X session: what each holds after them, compared exactly.

A test class is one way of composing text (IBus, fcitx5, or none: Qt's own
compose of dead keys and the Compose key); it starts that framework's
daemon, the program and a bare QPlainTextEdit (plain_text_box) once, and types
each case into both, one after the other, as keycodes through XTEST on the
case's keyboard layout. Each process tests one framework (libatspi keeps
the accessibility bus it met first for the whole process).

Keys are written as the text typed on the layout, with keys by name in
braces: {dead_acute}, {Multi_key}, {Return}, {Shift} (a tap of it alone),
{Left}. A case says what both boxes must hold after its keys, or, where Qt's
box is wrong, what each does. Beside the hand-picked cases the classes type
prose (harness.prose) as its users type it.
"""

from __future__ import annotations

import dataclasses
import os
import re
import time
from pathlib import Path

from . import pikkumerkki as app
from . import prose
from .accessibility import Atspi, Role, State, delete_text, has, screen_reader_for_class
from .inputmethod import Fcitx5, InputMethod
from .rows import tests_per_row
from .rawkeys import LEFT, LEFT_SHIFT, RETURN, RIGHT, SPACE, Keyboard, Layout, Stroke
from .xsession import TIMEOUT, XSessionTestCase, wait_until

PLAIN_BOX = Path(os.environ.get("PLAIN_TEXT_BOX", "build/tests/desktop/plain_text_box")).resolve()
PLAIN_TITLE = "Qt:n tekstilaatikko"

GUARD_PAUSE = 0.45  # seconds: more than the key guard's pause between two runs
_NAMED = {"Return": RETURN, "space": SPACE, "Left": LEFT, "Right": RIGHT, "Shift": LEFT_SHIFT}


@dataclasses.dataclass(frozen=True)
class Case:
    engine: str  # the input method's engine; "" none
    layout: tuple[str, ...]  # setxkbmap's layout, variant, options
    keys: str
    text: str  # what the note box holds after the keys
    qt: str | None = None  # what Qt's box holds, where it is wrong

    def label(self) -> str:
        return f"{self.engine or 'no input method'} on {'+'.join(filter(None, self.layout))}"


def strokes(layout: Layout, keys: str) -> list[Stroke]:
    """The strokes of keys written as the case's notation says."""
    result: list[Stroke] = []
    for named, text in re.findall(r"\{(\w+)\}|([^{]+)", keys):
        if named in _NAMED:
            result.append(Stroke(_NAMED[named]))
        elif named:
            stroke = layout.stroke_for_keysym(named)
            if stroke is None:
                raise ValueError(f"{layout.name} has no key {named}")
            result.append(stroke)
        else:
            result += layout.strokes(text, dead_keys=False)
    return result


class TwoBoxesTestCase(XSessionTestCase):
    """One framework, the program and Qt's box for the whole class."""

    FRAMEWORK: type[InputMethod] | type[Fcitx5] | None = None
    KEY_DELAY = 0.02  # seconds after each key event: what the engines take reliably

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus, cls.reader = screen_reader_for_class(cls)
        cls.ime = cls.FRAMEWORK and cls.enterClassContext(cls.FRAMEWORK(cls.session, cls.bus.env))
        env = {**cls.bus.env, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
               "CUPS_SERVER": str(cls.session.tmp / "no-print-service"),
               **(cls.ime.env if cls.ime else {})}
        cls.boxes = {}
        for name, argv, title in (("plain_text_box", [str(PLAIN_BOX)], PLAIN_TITLE),
                                  ("pikkumerkki", [str(app.BINARY)], app.MAIN_TITLE)):
            program = cls.enterClassContext(cls.session.program(argv, title, env))
            window = cls.reader.window(cls.reader.application(program.pid), title)
            boxes = cls.reader.find_all(window, role=Role.TEXT)
            assert len(boxes) == 1, f"{title} has {len(boxes)} text boxes"
            cls.boxes[name] = (program, boxes[0])
        cls.keyboard = Keyboard(cls.session.display, cls.KEY_DELAY)
        cls.addClassCleanup(cls.keyboard.close)
        cls._layout: tuple[str, ...] = ()
        cls._typed_at: dict[str, float] = {}  # when each program last had keys

    def use_layout(self, layout: tuple[str, ...]) -> Layout:
        if layout != self._layout:
            name, variant, options = (*layout, "", "")[:3]
            self.session.x("setxkbmap", "-layout", name, "-variant", variant,
                           "-option", "", *(["-option", options] if options else []))
            type(self)._layout = layout
        return Layout(*layout)

    def type_into(self, name: str, keys: list[Stroke], expected: str) -> str:
        """Empties the box, types the keys into it and waits for the expected
        text, or for its text to settle; returns its text."""
        program, box = self.boxes[name]
        delete_text(box, 0, Atspi.Text.get_character_count(box))
        wait_until(lambda: self.reader.text(box) == "", f"{name}'s box to be empty")
        # A window that comes to the front within 0.4 s of the last key its
        # program saw takes the keys after as the rest of that run, and
        # drops them (the program's key guard): a person takes longer.
        time.sleep(max(0.0, self._typed_at.get(name, 0.0) + GUARD_PAUSE - time.monotonic()))
        program.window.activate()
        program.window.wait_active()
        wait_until(lambda: has(box, State.FOCUSED), f"{name}'s box to have the focus")
        if self.ime:
            self.ime.wait_focused(name, program.window)
        self.keyboard.press(*keys)
        self._typed_at[name] = time.monotonic()
        try:
            wait_until(lambda: self.reader.text(box) == expected, f"{name} to hold {expected!r}",
                       timeout=TIMEOUT)
        except AssertionError:
            pass  # told by the comparison, with the text it holds
        return self.reader.text(box)

    def check(self, case: Case) -> None:
        """Types the case into both boxes; each must hold what the case says."""
        layout = self.use_layout(case.layout)
        if self.ime:
            self.ime.use(case.engine)
        keys = strokes(layout, case.keys)
        qt_expected = case.text if case.qt is None else case.qt
        held = {"Qt's box": self.type_into("plain_text_box", keys, qt_expected),
                "the note box": self.type_into("pikkumerkki", keys, case.text)}
        self.assertEqual(held, {"Qt's box": qt_expected, "the note box": case.text},
                         f"{case.label()}: {case.keys!r}")

    def round_trip(self, engine: str, layout: tuple[str, ...], keys: list[Stroke],
                   text: str) -> None:
        """Prose typed as keys into both boxes comes back exactly."""
        self.use_layout(layout)
        if self.ime:
            self.ime.use(engine)
        for name in ("plain_text_box", "pikkumerkki"):
            with self.subTest(box=name):
                self.assertEqual(self.type_into(name, keys, text), text)


class EngineProse:
    """The prose typed through a framework's Korean, Hindi and Vietnamese
    engines, which a class names."""
    KOREAN = HINDI = VIETNAMESE = ""
    US = ("us",)

    def test_korean_prose(self):
        self.round_trip(self.KOREAN, self.US,
                        strokes(Layout(*self.US), prose.korean_keys(prose.KOREAN)), prose.KOREAN)

    def test_hindi_prose(self):
        self.round_trip(self.HINDI, self.US,
                        strokes(Layout(*self.US), prose.itrans_keys(prose.HINDI)), prose.HINDI)

    def test_vietnamese_prose(self):
        self.round_trip(self.VIETNAMESE, self.US,
                        strokes(Layout(*self.US), prose.telex_keys(prose.VIETNAMESE)),
                        prose.VIETNAMESE)


class LayoutProse:
    """The prose typed on keyboard layouts, with dead keys, and the Compose
    sequences; ENGINES names the engine of each layout ("" none)."""
    ENGINES: dict[tuple[str, ...], str] = {}
    COMPOSE = ("us", "", "compose:ralt")

    def on_layout(self, layout: tuple[str, ...], text: str) -> None:
        self.round_trip(self.ENGINES.get(layout, ""), layout, Layout(*layout).strokes(text), text)

    def test_finnish_prose(self):
        self.on_layout(("fi",), prose.FINNISH)

    def test_german_prose(self):
        self.on_layout(("de",), prose.GERMAN)

    def test_french_prose_on_us_international(self):
        self.on_layout(("us", "intl"), prose.FRENCH)

    def test_compose_sequences(self):
        sequences = prose.compose_sequences(Layout(*self.COMPOSE))
        keys = [stroke for sequence, _ in sequences for stroke in sequence]
        self.round_trip(self.ENGINES.get(self.COMPOSE, ""), self.COMPOSE, keys,
                        "".join(text for _, text in sequences))


def add_cases(test_class: type[TwoBoxesTestCase], cases: list[Case]) -> None:
    """One test per case, named by its number, engine and layout."""
    tests_per_row(test_class, {f"{number:02d} {case.engine or 'none'} {' '.join(case.layout)}": case
                               for number, case in enumerate(cases, 1)}, "check")
