"""A walk through the whole program, as a person uses it: notes typed on
several pages, paging back and forth to see them again, the menu, a real
printout on a private print service, emptying the notebook, the About window,
closing the windows, and the end.

Only real input reaches the program (xdotool through the X server); what it
shows is read from screenshots, what it printed from the PDF the print
service made of the job. The program is the built binary, printing on a
private CUPS (tests/printing/cups.py) whose default queue writes PDFs.
"""

from __future__ import annotations

import re
import unittest

from PIL import Image

from harness import pikkumerkki as app
from harness.pikkumerkki import (bands, empty_text, indicator_colours, same_image, same_text, shows_page,
                                 text_columns)
from harness.printing_case import PrintingTestCase, cups
from harness.screen import Rect, Screenshot, colour
from harness.xsession import Window, wait_until

PROMPTLY = 3.0  # seconds: "Lopeta" ends the program at once, this is only an upper bound

# The About window's parts, in its client coordinates.
ABOUT_TITLES = Rect(8, 16, 265, 65)  # "TALVORO", "Pikkumerkki", "Versio 1.0"
ABOUT_LOGO = Rect(104, 88, 73, 58)
ABOUT_NOTICE = Rect(8, 160, 265, 17)
NAVY = colour("#000080")  # the About window's texts

# The notes typed, by page: each a list of lines. Pages 4 to 9 stay empty, so
# the printout has empty notes between typed ones, and page 10 the last line.
NOTES = {
    1: ["Maitoa 2 l", "Ruisleipää ja voita"],
    2: ["Soita äidille töistä"],
    3: ["Öljyt autoon, kyyti Håkanille"],
    10: ["Äänestämään sunnuntaina"],
}


def maker_notice() -> str:
    """The maker's notice the program was built with: a build setting, read
    from the CMake cache of the binary's build folder."""
    for folder in app.BINARY.parents:
        cache = folder / "CMakeCache.txt"
        if cache.is_file():
            found = re.search(r"^PIKKUMERKKI_MAKER_NOTICE:STRING=(.*)$",
                              cache.read_text(encoding="utf-8"), re.MULTILINE)
            if found:
                return found.group(1)
    raise AssertionError(f"no PIKKUMERKKI_MAKER_NOTICE in a CMakeCache.txt above {app.BINARY}")


def expected_printout(notes: dict[int, list[str]]) -> list[str]:
    """Every printed line of the notebook, in order: the title with the
    maker's notice, then a spacer and the note of each page (a line of the
    printout for each of its lines), and a last spacer."""
    lines = [" Talvoro Pikkumerkki 1.0 - " + maker_notice()]
    for page in range(1, app.PAGES + 1):
        lines.append(" ")
        lines.extend(notes.get(page, [""]))
    lines.append(" ")
    return lines


def line_slots(page: cups.Page) -> dict[int, str]:
    """The printed lines of a page by their slot: slot n lies n line pitches
    below the first line. The pitch is the smallest gap between two lines
    (page 1's note has two lines in a row)."""
    tops = sorted({round(line.y_min, 1) for line in page.lines})
    pitch = min(b - a for a, b in zip(tops, tops[1:]))
    found: dict[int, str] = {}
    for line in sorted(page.lines, key=lambda line: (line.y_min, line.x_min)):
        at = (line.y_min - tops[0]) / pitch
        slot = round(at)
        if abs(at - slot) >= 0.1:
            raise AssertionError(f"{line.text!r} lies between two line slots ({at:.2f})")
        found[slot] = f"{found[slot]} {line.text}" if slot in found else line.text
    return found


class WalkThroughTest(PrintingTestCase):
    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        # A Finnish keyboard, as our users have: ä, ö and å are keys of their
        # own. (xdotool types a letter missing from the layout by remapping a
        # spare key for it, and the program may read that key by the old map.)
        cls.session.x("setxkbmap", "-layout", "fi")

    def setUp(self) -> None:
        super().setUp()  # the program runs and shows page 1
        self.labels: dict[int, Image.Image] = {}  # each page's "Viesti: N" as first seen

    # --- reading the main window ---------------------------------------------------

    def wait_shows(self, page: int, text: Image.Image | None, after: str) -> Screenshot:
        """Waits until the main window shows the page: its box alone lit, the
        label it showed the first time (each page's label is kept then), and
        in the text box the picture of its text, or nothing (text None)."""

        def showing(shot: Screenshot) -> Screenshot | None:
            if not shows_page(shot, page):
                return None
            if page in self.labels and not same_image(shot.crop(app.LABEL2), self.labels[page]):
                return None
            if text is None:
                return shot if empty_text(shot) else None
            return shot if same_text(shot.crop(app.TEXT_AREA), text) else None

        shot = self.window.wait_for(
            showing, f"page {page} {'empty' if text is None else 'with its note'} after {after}",
            describe=lambda shot: f"indicators {indicator_colours(shot)}, "
                                  f"text columns {len(text_columns(shot))}")
        self.labels.setdefault(page, shot.crop(app.LABEL2))
        return shot

    def type_note(self, lines: list[str]) -> Image.Image:
        """Types the lines into the text box, Enter between them, and returns
        the picture of the text box once it shows them all: that many lines
        of text, the same in two screenshots in a row."""
        for number, line in enumerate(lines):
            if number:
                self.session.key("Return")
            self.session.type(line)
        return self.wait_text(len(lines), f"typing {lines}").crop(app.TEXT_AREA)

    def page_to(self, action: str, page: int, text: Image.Image | None) -> Screenshot:
        """One paging action ('click -->', 'key Left', ...), then the page shown."""
        self.act(action)
        return self.wait_shows(page, text, action)

    # --- other windows ----------------------------------------------------------------

    def wait_hidden(self, window: Window, what: str) -> None:
        wait_until(lambda: not window.viewable(), f"{what} to be hidden",
                   on_timeout=self.session.failure_note)

    def no_print_failure(self) -> None:
        """The program has shown no message that printing failed."""
        boxes = self.session.find_windows(app.PRINT_FAILED_TITLE)
        self.assertEqual(boxes, [], self.session.failure_note("the program says printing failed"))

    def wait_printed(self) -> str:
        """Waits for the program's one job on the print service, and returns its PDF."""

        def job() -> cups.Job | None:
            self.no_print_failure()
            return next(iter(self.printing.jobs()), None)

        first = wait_until(job, "the print job", on_timeout=self.session.failure_note)
        pdf = self.printing.wait_job(first.id)
        jobs = self.printing.jobs()
        self.assertEqual([(j.id, j.queue) for j in jobs], [(first.id, cups.QUEUE)],
                         "one job, on the default queue")
        return pdf

    # --- the walk ---------------------------------------------------------------------

    def test_walk_through(self):
        # Page 1 is shown and empty at the start, the focus in the text box.
        self.wait_shows(1, None, "the start")
        notes: dict[int, Image.Image] = {}  # each typed page's text box picture

        # Typing on pages 1, 2, 3 and 10; paging forward with the button and
        # the key, every page on the way empty until typed on. A clicked
        # button keeps the focus, so the text box is clicked before typing.
        notes[1] = self.type_note(NOTES[1])
        self.page_to("click -->", 2, None)
        self.click(app.TEXT1)
        notes[2] = self.type_note(NOTES[2])
        self.page_to("key Right", 3, None)
        notes[3] = self.type_note(NOTES[3])
        for page in range(4, 11):
            self.page_to("key Right" if page % 2 else "click -->", page, None)
        self.click(app.TEXT1)
        notes[10] = self.type_note(NOTES[10])
        for a, b in [(1, 2), (1, 3), (1, 10), (2, 3), (2, 10), (3, 10)]:
            self.assertFalse(same_text(notes[a], notes[b]), f"pages {a} and {b} read as one text")

        # Back to page 1, button and key in turn: every page shows its own
        # note again, and the untyped ones are still empty.
        for page in range(9, 0, -1):
            self.page_to("click <--" if page % 2 else "key Left", page, notes.get(page))
        # Forward once more with the key: page 2's note comes back that way too.
        self.page_to("key Right", 2, notes[2])
        # Ten pages, ten different labels.
        labels = list(self.labels.values())
        self.assertEqual(len(labels), app.PAGES)
        for i, label in enumerate(labels):
            for other in labels[i + 1:]:
                self.assertFalse(same_image(label, other), "two pages with the same label")

        # "Valikko" shows the menu window at its place, in front and active.
        menu = self.open_menu()
        self.assertEqual(menu.geometry(), app.MENU_CLIENT)
        self.window.wait_for(lambda shot: shows_page(shot, 2), "page 2 still shown with the menu")

        # "Tulosta": one job on the default queue; its PDF holds the title
        # with the maker's notice, then every note in its own place, each
        # line of a note on a line of its own, Finnish letters as typed.
        menu.click_in(app.TULOSTA)
        pdf = self.wait_printed()
        expected = expected_printout(NOTES)
        pages = cups.read_pages(pdf)  # pdftotext -layout
        self.assertEqual(len(pages), 1, pages)
        self.assertEqual([line.strip() for line in pages[0] if line.strip()],
                         [line.strip() for line in expected if line.strip()], pages[0])
        # Where each line is: empty lines leave no text, so the slots of the
        # text lines tell that each note is where its page's turn puts it.
        layout = cups.read_layout(pdf)
        self.assertEqual(line_slots(layout[0]),
                         {slot: line.strip() for slot, line in enumerate(expected)
                          if line.strip()})
        self.assertTrue(self.program.running())
        self.window.wait_for(lambda shot: shows_page(shot, 2), "page 2 still shown after Tulosta")

        # "Uusi": page 1, only its box lit, the text box empty. The main window
        # is clicked (on a box, which does nothing) to bring it in front of
        # the menu; then every page is empty, with keys and buttons alike.
        menu.click_in(app.UUSI)
        self.window.wait_for(lambda shot: shows_page(shot, 1), "page 1 after Uusi",
                             describe=lambda shot: f"indicators {indicator_colours(shot)}")
        self.click(app.PICTURES[0])
        self.window.wait_active()
        self.wait_shows(1, None, "Uusi")
        for page in range(2, 11):
            self.page_to("key Right" if page % 2 else "click -->", page, None)
        self.session.key(*["Left"] * 9)
        self.wait_shows(1, None, "nine Left presses")

        # "Valikko" again brings the same menu window forward; "Tietoja" shows
        # the About window at its place, with its texts and logo drawn.
        self.assertEqual(self.open_menu(), menu)
        menu.click_in(app.TIETOJA)
        about = self.program.wait_for_window(app.ABOUT_TITLE)
        self.assertEqual(about.geometry(), app.ABOUT_CLIENT)

        def drawn(shot: Screenshot) -> bool:
            # Three lines of navy text at the top, the logo, the notice in navy.
            background = shot.pixel(2, 2)
            titles = bands(shot.rows_not(ABOUT_TITLES, background))
            notice = bands(shot.rows_not(ABOUT_NOTICE, background))
            return (len(titles) == 3 and NAVY in shot.colours(ABOUT_TITLES)
                    and len(notice) == 1 and NAVY in shot.colours(ABOUT_NOTICE)
                    and len(shot.colours(ABOUT_LOGO)) > 2)

        about.wait_for(drawn, "the About window's texts and logo", describe=lambda shot:
                       f"title rows {bands(shot.rows_not(ABOUT_TITLES, shot.pixel(2, 2)))}")

        # "Sulje" hides the About window, and the menu's "Sulje" the menu.
        about.click_in(app.ABOUT_SULJE)
        self.wait_hidden(about, "the About window")
        self.assertTrue(menu.viewable())
        menu.wait_active()  # a click for the menu must reach it, not the main window
        menu.click_in(app.MENU_SULJE)
        self.wait_hidden(menu, "the menu window")
        self.assertEqual(self.session.find_windows(app.ABOUT_TITLE, visible_only=True), [])
        self.assertEqual(self.session.find_windows(app.MENU_TITLE, visible_only=True), [])
        # The main window is as it was: in its place, on page 1 with its
        # label, only its box lit, the text box empty.
        self.assertEqual(self.window.geometry(), app.CLIENT)
        self.wait_shows(1, None, "closing the About window and the menu")
        self.no_print_failure()

        # "Lopeta" ends the program at once, with status 0.
        self.click(app.COMMAND4)
        self.assertEqual(self.program.wait_exit(PROMPTLY), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
