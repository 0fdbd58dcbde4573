"""The program as a screen reader's client meets it: one X session, session
bus and AT-SPI launcher for a test class, the program started afresh for
each test, and the helpers that find its controls and wait for what a
screen reader hears."""

from __future__ import annotations

from . import pikkumerkki as app
from .accessibility import (AccessibilityBus, Role, ScreenReader, State, children, describe, has,
                            screen_reader_for_class)
from .xsession import XSessionTestCase


def note_name(page: int) -> str:
    return f"Muistiinpano, sivu {page}"


def indicator_name(page: int, current: int) -> str:
    """The indicator box of a page, which says whether it is the current one."""
    return f"Sivu {page}, nykyinen" if page == current else f"Sivu {page}"


# The main window's controls as a screen reader finds them on page 1:
# name, role, description ("" none, None any non-empty one).
MAIN_CONTROLS = [
    ("Edellinen sivu", Role.PUSH_BUTTON, None),
    ("Valikko", Role.PUSH_BUTTON, None),
    ("Lopeta", Role.PUSH_BUTTON, None),
    ("Seuraava sivu", Role.PUSH_BUTTON, None),
    ("Muistiinpano, sivu 1", Role.TEXT, None),
    ("Viesti: 1", Role.LABEL, ""),
] + [(indicator_name(page, current=1), Role.LABEL, "") for page in range(1, 11)]

MENU_BUTTONS = ["Uusi", "Tulosta", "Tietoja", "Sulje"]

LOOK = 0.6  # seconds a person takes to see where the focus went

# A top-level window is a window or a dialog to a screen reader, never a filler.
WINDOW_ROLES = {Role.FRAME, Role.WINDOW}
DIALOG_ROLES = {Role.DIALOG}


class ScreenReaderSessionCase(XSessionTestCase):
    """One X session, session bus and AT-SPI launcher for the class, and a
    screen reader's client on them."""

    bus: AccessibilityBus
    reader: ScreenReader

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus, cls.reader = screen_reader_for_class(cls)


class AccessibilityTestCase(ScreenReaderSessionCase):
    """ScreenReaderSessionCase with the program started afresh for each test,
    as a screen reader finds it."""

    def program_env(self) -> dict[str, str]:
        # No print service: "Tulosta" answers with a message.
        return {**self.bus.env, "CUPS_SERVER": str(self.session.tmp / "no-print-service")}

    def setUp(self) -> None:
        super().setUp()
        self.session.artefacts.add_log(self.session.tmp / "at-spi-bus-launcher.log")
        self.program = self.start([str(app.BINARY)], app.MAIN_TITLE, env=self.program_env())
        self.app = self.reader.application(self.program.pid)
        self.main = self.reader.window(self.app, app.MAIN_TITLE)

    # --- helpers ---------------------------------------------------------------

    def control(self, name: str, role: Role = Role.PUSH_BUTTON, window=None):
        return self.reader.find(window or self.main, name, role)

    def note_box(self):
        boxes = self.reader.find_all(self.main, role=Role.TEXT)
        self.assertEqual(len(boxes), 1, [describe(b) for b in boxes])
        return boxes[0]

    def wait_name(self, accessible, name: str) -> None:
        self.reader.wait(lambda: accessible.get_name() == name, f"the name {name!r}",
                         on_timeout=lambda m: f"{m}; it is {accessible.get_name()!r}")

    def wait_text(self, accessible, text: str) -> None:
        self.reader.wait(lambda: self.reader.text(accessible) == text, f"the text {text!r}",
                         on_timeout=lambda m: f"{m}; it is {self.reader.text(accessible)!r}")

    def wait_focus(self, name: str, role: Role, since: int = 0):
        """Waits until the last object that announced the focus is this one, and has it."""

        def there():
            event = self.reader.focus(since)
            return (event and event.name == name and event.role == role
                    and has(event.source, State.FOCUSED) and event.source)

        return self.reader.wait(
            there, f"the focus on {role.value_nick} {name!r}",
            on_timeout=lambda m: f"{m}; last focus event: {self.reader.focus(since)}")

    def wait_gone(self, window, what: str) -> None:
        self.reader.wait(lambda: window not in children(self.app)
                         or not has(window, State.SHOWING), f"{what} to be hidden",
                         on_timeout=lambda m: f"{m}; windows: {self.reader.windows(self.app)}")

    def page_by_action(self, button: str, page: int) -> int:
        """Runs "Press" of the named button and waits for the note box to name
        the page; returns the index of the first event it caused."""
        since = self.reader.mark()
        self.reader.act(self.control(button))
        self.wait_name(self.note_box(), note_name(page))
        return since

    def names_heard(self, since: int, role: Role) -> list[str]:
        return [e.name for e in self.reader.heard("object:property-change:accessible-name", since)
                if e.role == role]
