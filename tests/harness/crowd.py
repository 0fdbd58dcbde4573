"""Crowds of input for the main window: what every page looks like, a
watcher that checks screenshots taken while the input pours in, and the page
a run of presses must end on.

A storm is sent in bursts (xdotool, real input through the X server). While
a burst is on its way, a watcher thread takes screenshots of the window and
checks each one on its own: exactly one indicator box lit, the label of that
page, the note of that page in the text box. Between bursts the window must
settle on exactly the page the presses imply, within a short time: that is
also how the tests see that the window keeps answering.
"""

from __future__ import annotations

import threading
from typing import Callable

from PIL import Image

from . import pikkumerkki as app
from .pikkumerkki import MainWindowTestCase, indicator_colours, same_image, same_text
from .processes import XSessionError
from .screen import Screenshot

SETTLE = 5.0  # seconds: the window shows the page the presses imply this soon after a burst
WATCH_INTERVAL = 0.2  # seconds between two screenshots of the watcher


def expected_page(page: int, moves: list[int]) -> int:
    """The page after the moves (+1 forward, -1 back), each within pages 1 to 10."""
    for move in moves:
        page = min(app.PAGES, max(1, page + move))
    return page


class PageLooks:
    """Each page's label and note as the window showed them when the page was
    written: the references that every later screenshot is held to."""

    def __init__(self) -> None:
        self.labels: dict[int, Image.Image] = {}
        self.notes: dict[int, Image.Image] = {}

    def page_shown(self, shot: Screenshot) -> tuple[int | None, str]:
        """The page the screenshot shows whole, or None and what is wrong with it."""
        colours = indicator_colours(shot)
        lit = [page for page, colour in enumerate(colours, start=1) if colour == "bright"]
        if len(lit) != 1 or colours.count("dark") != app.PAGES - 1:
            return None, f"indicators {colours}"
        page = lit[0]
        if not same_image(shot.crop(app.LABEL2), self.labels[page]):
            return None, f"box {page} lit, but the label of another page"
        if not same_text(shot.crop(app.TEXT_AREA), self.notes[page]):
            return None, f"box {page} lit, but not its note in the text box"
        return page, ""


class StormTestCase(MainWindowTestCase):
    """Writes a note of its own on each page first ("Sivu N"), and keeps how
    each page looks; ends on page 1."""

    looks: PageLooks

    def setUp(self) -> None:
        super().setUp()
        self.looks = PageLooks()
        self.click(app.TEXT1)
        for page in range(1, app.PAGES + 1):
            if page > 1:
                self.session.key("Right")
                self.wait_page(page, "Right")
            self.session.type(f"Sivu {page}")
            shot = self.wait_text(1, f"typing the note of page {page}")
            self.looks.labels[page] = shot.crop(app.LABEL2)
            self.looks.notes[page] = shot.crop(app.TEXT_AREA)
        for page, label in self.looks.labels.items():
            others = [p for p, other in self.looks.labels.items()
                      if p != page and same_image(label, other)]
            self.assertEqual(others, [], f"page {page}'s label reads as another's")
        self.session.key(*["Left"] * (app.PAGES - 1))
        self.wait_settled(1, "paging back to page 1")

    def wait_settled(self, page: int, after: str, timeout: float = SETTLE) -> Screenshot:
        """Waits until the window shows the page whole: its box alone lit,
        its label, its note."""
        def showing(shot: Screenshot) -> Screenshot | None:
            return shot if self.looks.page_shown(shot)[0] == page else None

        return self.window.wait_for(
            showing, f"page {page}, whole, after {after}", timeout,
            describe=lambda shot: self.looks.page_shown(shot)[1] or
            f"page {self.looks.page_shown(shot)[0]}")

    def storm(self, bursts: list[tuple[list[int], Callable[[], None]]], start: int = 1) -> int:
        """Sends each burst (its moves, and the function that sends them) with
        the watcher looking on; after each one, the window must settle on the
        page the moves imply. Returns the last page."""
        page = start
        with Watcher(self) as watcher:
            for number, (moves, send) in enumerate(bursts, start=1):
                send()
                page = expected_page(page, moves)
                self.wait_settled(page, f"burst {number} of {len(bursts)} "
                                        f"({len(moves)} presses)")
                watcher.check()
        self.assertGreater(watcher.looks_taken, len(bursts), "the watcher took too few looks")
        return page


class Watcher(threading.Thread):
    """Screenshots of the main window while input pours in, each checked on its own."""

    def __init__(self, test: StormTestCase):
        super().__init__(daemon=True)
        self.test = test
        self.looks_taken = 0
        self.problem: str | None = None
        self.wrong_look: Image.Image | None = None
        self._finished = threading.Event()

    def __enter__(self) -> Watcher:
        self.start()
        return self

    def __exit__(self, *exc_info) -> None:
        self._finished.set()
        self.join(timeout=30)
        if exc_info[0] is None:
            self.check()

    def run(self) -> None:
        window = self.test.window
        client = window.geometry()
        while not self._finished.wait(WATCH_INTERVAL):
            try:
                shot = self.test.session.screenshot("storm", client, (client.x, client.y))
            except XSessionError as error:
                self.problem = f"no screenshot: {error}"
                return
            self.looks_taken += 1
            page, wrong = self.test.looks.page_shown(shot)
            if page is None:
                self.problem = f"screenshot {self.looks_taken} during the storm: {wrong}"
                self.wrong_look = shot.image
                return

    def check(self) -> None:
        """Fails the test if a screenshot so far showed something wrong."""
        if self.problem:
            artefacts = self.test.session.artefacts
            if artefacts and self.wrong_look:
                artefacts.remember("wrong-look", self.wrong_look)
            self.test.fail(self.test.session.failure_note(self.problem))
