"""Keys under openbox, and what became of them, as a screen reader reads it.

Each test starts the program afresh with a note on pages 1 and 2, shown on
page 2, with the focus on the control it names; sends real keys (xdotool:
held keys repeat as the X server repeats them, a storm is presses one after
another); and then reads through AT-SPI what a user would check: which
windows are open, where the focus is, the page, and every page's note.

A held key repeats as a fast typist sets it up (after 200 ms, 40 times a
second): Qt takes the X server's repeats for new presses now and then, the
more often the faster they come.
"""

from __future__ import annotations

import dataclasses
import time
import unittest

from . import pikkumerkki as app
from .accessibility import (AccessibilityBus, Role, ScreenReader, State, children, describe, has,
                            screen_reader_for_class)
from .pikkumerkki import MainWindowTestCase
from .xsession import Program, Rect, wait_until

MAIN = app.MAIN_TITLE
MENU, ABOUT, FAILED = app.MENU_TITLE, app.ABOUT_TITLE, app.PRINT_FAILED_TITLE

# What each menu button does, once: (windows shown, the focus, emptied).
MENU_OUTCOMES = {
    "Uusi": ((MAIN, MENU), f"{MENU}: Uusi", True),
    "Tulosta": ((MAIN, MENU, FAILED), f"{MENU}: Tulosta", False),
    "Tietoja": ((MAIN, MENU, ABOUT), f"{ABOUT}: Sulje", False),
    "Sulje": ((MAIN,), f"{MAIN}: Valikko", False),
}

NOTES = {1: "yksi", 2: "kaksi"}  # written first; the tests start on page 2
HOLD = 0.8  # seconds a held key is down: two dozen repeats
STORM = 20  # presses in a storm
STORM_DELAY_MS = 25  # between two presses of a storm
PAUSE = 0.6  # seconds after the keys before the program is read: every key has been handled

# The buttons by their names to a screen reader: of the main window, with the
# Tab presses from the note box that reach each one on page 2; of the menu.
TABS_FROM_NOTE = {"Edellinen sivu": 1, "Valikko": 2, "Lopeta": 3, "Seuraava sivu": 4}
MENU_BUTTONS = ["Uusi", "Tulosta", "Tietoja", "Sulje"]


def note_name(page: int) -> str:
    return f"Muistiinpano, sivu {page}"


@dataclasses.dataclass
class Seen:
    """The program as a screen reader finds it after the keys."""
    running: bool
    windows: list[str] = dataclasses.field(default_factory=list)  # the showing windows
    focus: str = ""  # the focused control: its window, then its name
    page: int = 0
    notes: dict[int, str] = dataclasses.field(default_factory=dict)  # every page's note


class KeysTestCase(MainWindowTestCase):
    """The program with a screen reader's view of it, a note on pages 1 and 2."""

    bus: AccessibilityBus
    reader: ScreenReader

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus, cls.reader = screen_reader_for_class(cls)
        cls.session.x("xset", "r", "rate", "200", "40")

    def start(self, argv, window_name, env=None) -> Program:
        # No print service: "Tulosta" answers with a message.
        return super().start(argv, window_name, {
            **self.bus.env, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "CUPS_SERVER": str(self.session.tmp / "no-print-service"), **(env or {})})

    def setUp(self) -> None:
        super().setUp()
        self.session.artefacts.add_log(self.session.tmp / "at-spi-bus-launcher.log")
        self.app = self.reader.application(self.program.pid)
        self.main = self.reader.window(self.app, app.MAIN_TITLE)
        self.note = self.single(self.main, Role.TEXT)
        self.click(app.TEXT1)
        self.session.type(NOTES[1])
        self.session.key("Right")
        self.session.type(NOTES[2])
        self.reader.wait(lambda: self.note.get_name() == note_name(2)
                         and self.reader.text(self.note) == NOTES[2], "the notes written first")

    # --- finding ---------------------------------------------------------------

    def single(self, root, role: Role, name: str | None = None):
        found = self.reader.find_all(root, name, role)
        self.assertEqual(len(found), 1, [describe(f) for f in found])
        return found[0]

    def focused(self) -> str:
        """'window: control' of the control that has the focus, or ''."""
        for window in children(self.app):
            if not has(window, State.ACTIVE):
                continue
            # The innermost one: a container of the focused control may say it too.
            focused = [control for control in self.reader.find_all(window)
                       if has(control, State.FOCUSED) and control.get_role() != Role.FILLER]
            name = (focused[-1].get_name() or describe(focused[-1])) if focused else "(nothing)"
            return f"{window.get_name()}: {name}"
        return ""

    def wait_focus(self, where: str) -> None:
        self.reader.wait(lambda: self.focused() == where, f"the focus on {where}",
                         on_timeout=lambda m: f"{m}; it is on {self.focused()!r}")

    # --- getting the focus to a control, by the keyboard or the mouse ----------------

    def focus_main(self, name: str) -> None:
        """The focus on a control of the main window, by Tab from the note box."""
        self.wait_focus(f"{MAIN}: {note_name(2)}")
        if name in TABS_FROM_NOTE:
            self.session.key(*["Tab"] * TABS_FROM_NOTE[name])
            self.wait_focus(f"{MAIN}: {name}")

    def open_menu_at(self, name: str):
        """The menu opened with the mouse, the focus moved to a button by Tab."""
        menu = self.open_menu()
        if MENU_BUTTONS.index(name):
            self.session.key(*["Tab"] * MENU_BUTTONS.index(name))
        self.wait_focus(f"{app.MENU_TITLE}: {name}")
        return menu

    def open_about(self):
        menu = self.open_menu()
        menu.click_in(app.TIETOJA)
        self.process_window(app.ABOUT_TITLE).wait_active()
        self.wait_focus(f"{app.ABOUT_TITLE}: Sulje")

    def open_message(self) -> None:
        """Presses "Tulosta" with the mouse (there is no print service), and
        clicks the message that printing failed, to read it."""
        menu = self.open_menu()
        menu.click_in(app.TULOSTA)
        [message] = wait_until(
            lambda: self.session.find_windows(app.PRINT_FAILED_TITLE, visible_only=True),
            "the message that printing failed", on_timeout=self.session.failure_note)
        wait_until(message.managed, "the message to be framed")
        message.click_in(Rect(4, 4, 1, 1))
        message.wait_active()
        self.wait_focus(f"{app.PRINT_FAILED_TITLE}: OK")

    def process_window(self, title: str):
        return self.program.wait_for_window(title)

    # --- the keys ----------------------------------------------------------------------

    def hold(self, key: str, seconds: float = HOLD) -> None:
        """One key held down: the X server repeats it."""
        self.session.x("xdotool", "keydown", key)
        time.sleep(seconds)
        self.session.x("xdotool", "keyup", key)

    def storm(self, keys: list[str], delay_ms: int = STORM_DELAY_MS) -> None:
        """Presses, one after another."""
        self.session.x("xdotool", "key", "--delay", str(delay_ms), *keys)

    # --- what became of them --------------------------------------------------------

    def seen(self) -> Seen:
        """Waits until every key has been handled, then reads the program: its
        showing windows, the focus, the page and every page's note (paged to
        through the arrow buttons' actions, which leave the focus alone)."""
        time.sleep(PAUSE)
        if not self.program.running():
            return Seen(running=False)
        self.reader.pump()
        seen = Seen(running=True, focus=self.focused(),
                    windows=sorted(w.get_name() for w in children(self.app)
                                   if has(w, State.SHOWING)),
                    page=int(self.note.get_name().rsplit(" ", 1)[1]))
        back = self.single(self.main, Role.PUSH_BUTTON, "Edellinen sivu")
        forward = self.single(self.main, Role.PUSH_BUTTON, "Seuraava sivu")
        for page in range(seen.page - 1, 0, -1):
            self.turn(back, page)
        for page in range(1, app.PAGES + 1):
            if page > 1:
                self.turn(forward, page)
            seen.notes[page] = self.reader.text(self.note)
        return seen

    def turn(self, button, page: int) -> None:
        self.reader.act(button)
        self.reader.wait(lambda: self.note.get_name() == note_name(page), f"page {page}")

    def assert_seen(self, seen: Seen, page: int = 2, windows=(MAIN,), focus: str | None = None,
                    notes: dict[int, str] | None = None) -> None:
        """The program runs and shows these windows, the focus here (by
        default in the note box), this page, and these notes (by default the
        ones written first)."""
        self.assertTrue(seen.running, "the program ended")
        self.assertEqual(seen.windows, sorted(windows))
        self.assertEqual(seen.focus, focus or f"{MAIN}: {note_name(page)}")
        self.assertEqual(seen.page, page)
        self.assertEqual(seen.notes, notes or self.notes_with())

    def notes_with(self, changes: dict[int, str] | None = None,
                   emptied: bool = False) -> dict[int, str]:
        """Every page's note: the ones written first (none if emptied), with the changes."""
        notes = {page: "" if emptied else NOTES.get(page, "") for page in range(1, app.PAGES + 1)}
        notes.update(changes or {})
        return notes


def run() -> None:
    unittest.main(verbosity=2)
