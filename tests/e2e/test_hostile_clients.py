"""Other programs that give their text badly, and the notes outlive them.

A clipboard owner and a drag source of our own (tests/e2e/hostile_client)
never answer, answer late, trickle, announce 1.9 GB, die half way, offer
20,000 types, or offer no text at all; a real 200 MiB paste does not fit.
The real program runs under an address space limit a little above what it
holds, as `prlimit --as` sets it (not in the sanitizer tree, whose
AddressSanitizer reserves terabytes). Each paste or drop either arrives
whole where it was asked for, or nothing comes, with a message that takes
no keys from the note when something went wrong; the keys typed meanwhile
land after it, in order; the window paints and answers keys throughout: no
gap of more than half a second between its paints while a key goes every
100 ms. A drag's text is asked for only at its drop, and the source learns
whether it was taken. The notebook is read back whole (AT-SPI) and compared
with what was typed and pasted.
"""

from __future__ import annotations

import resource
import subprocess
import time
import unittest
from pathlib import Path

from harness import pikkumerkki as app
from harness.accessibility import Atspi, Role, State, children, has
from harness.accessibility_case import AccessibilityTestCase
from harness.built import built, sanitized
from harness.pasting import HostileDrag, HostileOwner, PaintWatch
from harness.xsession import Rect, wait_until

HEADROOM = 600 << 20  # bytes of address space above what the program holds
KEYS = "abcdefghijklmnop"  # typed a key every 100 ms while another program stalls
LONGEST_GAP = 0.5  # seconds without a paint, at most, while keys are typed
PAGE = 5  # where the pastes and drops go; the other pages must stay as typed
ANNOUNCED = "2000000000"  # bytes an INCR transfer announces: Qt reserved them, and crashed

DRAG_SOURCE = built("DRAG_SOURCE", "tests/e2e/drag_source")
GTK_DRAG_SOURCE = Path(__file__).with_name("gtk_drag_source.py")

NOT_PASTED = "Tekstiä ei liitetty."
NOT_DROPPED = "Tekstiä ei pudotettu."


def address_space(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmSize for process {pid}")


class HostileClientsTest(AccessibilityTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.program.window.wait_active()
        self.note = self.note_box()
        # A note of its own on every page, to compare the whole notebook with.
        self.notes = {}
        for page in range(1, app.PAGES + 1):
            if page > 1:
                self.page_by_action("Seuraava sivu", page)
            self.notes[page] = f"sivu {page}"
            self.session.type(self.notes[page])
            self.wait_text(self.note, self.notes[page])
        for page in reversed(range(PAGE, app.PAGES)):
            self.page_by_action("Edellinen sivu", page)
        self.limited = not sanitized(app.BINARY)
        if self.limited:
            pid = self.program.pid
            unlimited = resource.prlimit(pid, resource.RLIMIT_AS)
            resource.prlimit(pid, resource.RLIMIT_AS,
                             (address_space(pid) + HEADROOM, unlimited[1]))
        self.watch = PaintWatch(self.session, self.program.window.id)
        self.addCleanup(self.watch.close)

    def tearDown(self) -> None:
        log = self.program.log.read_text(errors="replace")
        self.assertTrue(self.program.running(), "the program ended:\n" + log[-3000:])
        self.assertNotIn("terminate called", log)
        super().tearDown()

    # --- helpers -------------------------------------------------------------------

    def notice(self, title: str) -> list[str]:
        """The words of the message of that title, once it is shown; it is closed then."""
        def shown():
            for window in children(self.app):
                if window.get_name() == title and has(window, State.SHOWING):
                    return window
            return None

        window = self.reader.wait(shown, f"the message {title!r}",
                                  on_timeout=lambda m: f"{m}; windows: {self.reader.windows(self.app)}")
        words = [label.get_name() for label in self.reader.find_all(window, role=Role.LABEL)]
        self.assertTrue(self.program.window.is_active(), "the message took the focus")
        for found in self.session.find_windows(title, visible_only=True):
            found.close()
        self.reader.wait(lambda: not shown(), f"the message {title!r} to close")
        return [word for word in words if word]

    def no_notice(self) -> None:
        shown = [w.get_name() for w in children(self.app)
                 if has(w, State.SHOWING) and w.get_name() != app.MAIN_TITLE]
        self.assertEqual(shown, [], "a message was shown")

    def type_while_waiting(self, start: float) -> float:
        """Types the keys a key every 100 ms; the longest time without a paint
        in the window from start until the last key."""
        self.session.x("xdotool", "type", "--delay", "100", KEYS)
        return self.watch.longest_gap(start, time.monotonic())

    def end_of_note(self) -> tuple[int, int]:
        """A point on the screen in the note box below its text: the end of the note."""
        client = self.program.window.geometry()
        return (client.x + app.TEXT1.right - 20, client.y + app.TEXT1.bottom - 20)

    def compare_notebook(self) -> None:
        for page in reversed(range(1, PAGE)):
            self.page_by_action("Edellinen sivu", page)
        for page in range(1, app.PAGES + 1):
            if page > 1:
                self.page_by_action("Seuraava sivu", page)
            with self.subTest(page=page):
                got = self.reader.text(self.note)
                self.assertTrue(got == self.notes[page],
                                f"page {page}: {got[:200]!r}, not {self.notes[page][:200]!r}")

    # --- pastes --------------------------------------------------------------------

    def paste(self, how: str, text: str = "liitetty teksti", *, arrives: bool,
              why: str | None = None, selection: str = "CLIPBOARD", kept: str | None = None):
        """Pastes from an owner that answers `how`, typing meanwhile: the text
        arrives (`kept`, if not as offered) before the keys, or nothing does,
        with the message `why` (a pattern) if told."""
        before = self.notes[PAGE]
        with HostileOwner(self.session, how, text, selection):
            if selection == "PRIMARY":
                self.session.click(*self.end_of_note(), button=2)
            else:
                self.session.key("ctrl+End", "ctrl+v")
            start = time.monotonic()
            gap = self.type_while_waiting(start)
            expected = before + ((text if kept is None else kept) if arrives else "") + KEYS
            if why:
                words = self.notice("Liittäminen")
                self.assertEqual(words[0], NOT_PASTED, words)
                self.assertRegex(" ".join(words), why)
            self.reader.wait(lambda: Atspi.Text.get_character_count(self.note) == len(expected),
                             f"{how}: the note to be {len(expected)} long", timeout=20,
                             on_timeout=lambda m: f"{m}: {self.reader.text(self.note)[-300:]!r}")
            self.assertTrue(self.reader.text(self.note) == expected, f"{how}: the note differs")
            if not why:
                self.no_notice()
        self.notes[PAGE] = expected
        self.assertLess(gap, LONGEST_GAP, f"{how}: the window did not paint for {gap:.2f} s")

    def test_pastes(self):
        large = ("osta maitoa, leipää ja voita\n" * (200 << 15))[:200 << 20]
        cases = [
            ("answer", {"arrives": True}),
            ("slow:2", {"arrives": True}),  # and the keys typed meanwhile after it
            ("never", {"arrives": False, "why": r"josta teksti kopioitiin, ei antanut sitä 5"}),
            ("trickle", {"arrives": False, "why": r"ei antanut sitä 5 sekunnissa"}),
            (f"lie:{ANNOUNCED}", {"arrives": False, "why": r"Teksti on 1\s?907,3 Mt"}),
            ("dies", {"arrives": False, "why": r"sulkeutui ennen kuin antoi sen"}),
            ("targets:20000", {"arrives": True}),
            ("html", {"arrives": False}),
            ("image", {"arrives": False}),
            ("uris", {"arrives": True, "text": "file:///etc/passwd\r\n", "kept": "file:///etc/passwd\n"}),
            ("slow:1", {"arrives": True, "selection": "PRIMARY"}),
        ]
        if self.limited:
            # Too large for what is left under the limit: refused before it
            # is taken, or as it comes when its owner announced less.
            cases += [
                ("answer", {"arrives": False, "text": large, "why": r"Teksti on \d+,\d Mt"}),
                ("lie:1000", {"arrives": False, "text": large, "why": r"mahdu muistiin"}),
            ]
        for how, case in cases:
            with self.subTest(how=how, selection=case.get("selection", "CLIPBOARD")):
                self.paste(how, **case)
        with self.subTest("the context menu, the owner silent"):
            self.context_menu_opens_at_once()
        self.compare_notebook()

    def context_menu_opens_at_once(self) -> None:
        """The context menu asks the clipboard only which types it offers,
        and shows at once while an owner never answers."""
        x, y = self.end_of_note()
        inside = Rect(x + 8, y + 8, 1, 1)  # where the menu opens, over the yellow note

        def menu() -> bool:
            return self.session.screenshot("menu", inside).pixel(x + 8, y + 8) != app.YELLOW

        with HostileOwner(self.session, "never"):
            start = time.monotonic()
            self.session.click(x, y, button=3)
            wait_until(menu, "the context menu")
            shown = time.monotonic() - start
            self.session.key("Escape")
            wait_until(lambda: not menu(), "the context menu to close")
        self.assertLess(shown, 1.0, f"the context menu took {shown:.2f} s")

    # --- drops ---------------------------------------------------------------------

    def drop(self, how: str, text: str = "pudotettu teksti", *, taken: bool,
             why: str | None = None):
        before = self.notes[PAGE]
        self.session.key("ctrl+End")
        with HostileDrag(self.session, self.program.window.id, self.end_of_note(), how,
                         text) as drag:
            self.assertEqual(drag.wait_for("requests"), "requests 0",
                             f"{how}: the drag's text was asked for before its drop")
            drag.wait_for("dropped")
            start = time.monotonic()
            gap = self.type_while_waiting(start)
            expected = before + (text if taken else "") + KEYS
            ended = drag.wait_for("finished", timeout=20) if how != "dies" else None
            if ended:
                self.assertEqual(ended, f"finished accepted={int(taken)} action="
                                 + ("XdndActionCopy" if taken else "none"))
            if why:
                words = self.notice("Pudottaminen")
                self.assertEqual(words[0], NOT_DROPPED, words)
                self.assertRegex(" ".join(words), why)
            self.reader.wait(lambda: Atspi.Text.get_character_count(self.note) == len(expected),
                             f"{how}: the note to be {len(expected)} long", timeout=20,
                             on_timeout=lambda m: f"{m}: {self.reader.text(self.note)[-300:]!r}")
            self.assertTrue(self.reader.text(self.note) == expected, f"{how}: the note differs")
            if not why:
                self.no_notice()
        self.notes[PAGE] = expected
        self.assertLess(gap, LONGEST_GAP, f"{how}: the window did not paint for {gap:.2f} s")

    def test_drops(self):
        cases = [
            ("answer", {"taken": True}),
            ("slow:2", {"taken": True}),
            ("never", {"taken": False, "why": r"josta teksti vedettiin, ei antanut sitä 5"}),
            (f"lie:{ANNOUNCED}", {"taken": False, "why": r"Teksti on 1\s?907,3 Mt"}),
            ("dies", {"taken": False, "why": r"sulkeutui ennen kuin antoi sen"}),
            ("targets:20000", {"taken": True}),
            ("html", {"taken": False}),
        ]
        for how, case in cases:
            with self.subTest(how=how):
                self.drop(how, **case)
        self.compare_notebook()

    # --- drops from real programs ------------------------------------------------------

    def drop_from(self, source: str, text: str) -> None:
        """Drags text from a Qt or a GTK program onto the end of the note: the
        text is asked for once, after the drop, and the source learns that it
        was taken."""
        self.program.window.activate()
        before = self.notes[PAGE]
        self.session.key("ctrl+End")
        argv = ([str(DRAG_SOURCE), text] if source == "qt"
                else ["/usr/bin/python3", "-B", str(GTK_DRAG_SOURCE), text])
        process = self.session.spawn(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        try:
            self.assertEqual(process.stdout.readline().strip(), "ready")
            title = "drag_source" if source == "qt" else "gtk_drag_source"
            window = wait_until(lambda: next(iter(self.session.find_windows(
                title, visible_only=True)), None), f"the {source} window")
            # Away from the note, so that the drag crosses to it.
            self.session.x("xdotool", "windowmove", window.id, "600", "400")
            wait_until(lambda: window.geometry().x >= 600, f"the {source} window moved")
            self.session.drag(window.geometry().centre, self.end_of_note())
            expected = before + text
            self.wait_text(self.note, expected)
            # Qt's drag ends as it drops; GTK's once the target has the text.
            said = []
            while len(said) < 2:
                line = process.stdout.readline()
                self.assertTrue(line, f"{source} ended: {said}")
                said.append(line.strip())
            self.assertEqual(sorted(said), ["asked", "ended copy"])
        finally:
            process.kill()
            process.communicate()
        self.notes[PAGE] = expected

    def test_drops_from_real_programs(self):
        for source in ("qt", "gtk"):
            with self.subTest(source=source):
                self.drop_from(source, f"{source}-ohjelmasta vedetty")
        self.compare_notebook()


if __name__ == "__main__":
    unittest.main(verbosity=2)
