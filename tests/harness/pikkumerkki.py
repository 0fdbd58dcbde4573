"""What the end-to-end tests know of Pikkumerkki's main window: its place,
controls and colours, and how to read its state from a screenshot.

All places are in the main window's client coordinates.
"""

from __future__ import annotations

from typing import Callable

from PIL import Image, ImageChops

from .built import built
from .screen import Colour, Rect, Screenshot, colour
from .xsession import Program, Window, XSessionTestCase

BINARY = built("PIKKUMERKKI_BINARY", "app/pikkumerkki")

MAIN_TITLE = "Talvoro Pikkumerkki 1.0"
MENU_TITLE = "Valikko"
ABOUT_TITLE = "Tietoja"
PRINT_FAILED_TITLE = "Tulostus"  # the message box a failed printout shows
PAGES = 10

CLIENT = Rect(181, 114, 256, 280)  # on the screen
MENU_CLIENT = Rect(237, 179, 145, 96)  # on the screen
ABOUT_CLIENT = Rect(170, 139, 279, 229)  # on the screen

YELLOW = colour("#FFFF00")
BRIGHT_RED = colour("#FF0000")
DARK_RED = colour("#C00000")
BLACK = colour("#000000")

TEXT1 = Rect(8, 8, 241, 185)
COMMAND1 = Rect(8, 192, 73, 49)  # "<--"
COMMAND3 = Rect(80, 192, 97, 25)  # "Valikko"
COMMAND4 = Rect(80, 216, 97, 25)  # "Lopeta"
COMMAND2 = Rect(176, 192, 73, 49)  # "-->"
PICTURES = [Rect(8 + 24 * (page - 1), 248, 25, 17) for page in range(1, PAGES + 1)]
LABEL2 = Rect(8, 264, 241, 17)

# The text box inside its one-pixel frame; its lowest row lies under the buttons.
TEXT_AREA = Rect(TEXT1.x + 1, TEXT1.y + 1, TEXT1.width - 2, COMMAND1.y - TEXT1.y - 1)

# The menu window's buttons, in its client coordinates; the last one's lowest
# row lies below the client area.
UUSI = Rect(0, 0, 145, 25)
TULOSTA = Rect(0, 24, 145, 25)
TIETOJA = Rect(0, 48, 145, 25)
MENU_SULJE = Rect(0, 72, 145, 25)

# The About window's "Sulje", in its client coordinates.
ABOUT_SULJE = Rect(96, 192, 89, 25)


def indicator_colours(shot: Screenshot,
                      place: Callable[[Rect], Rect] = lambda rect: rect) -> list[str]:
    """Each box's inside: 'bright', 'dark', or the colours found when it is neither.
    place: where a place of the layout lies in the screenshot (scaled, say)."""
    names = {BRIGHT_RED: "bright", DARK_RED: "dark"}
    found = []
    for box in PICTURES:
        colours = shot.colours(place(box.inset(1)))
        if len(colours) == 1 and next(iter(colours)) in names:
            found.append(names[next(iter(colours))])
        else:
            found.append("mixed " + ", ".join(f"#{r:02X}{g:02X}{b:02X}" for r, g, b in colours))
    return found


def indicators_for(page: int) -> list[str]:
    return ["bright" if p == page else "dark" for p in range(1, PAGES + 1)]


def shows_page(shot: Screenshot, page: int, place: Callable[[Rect], Rect] = lambda rect: rect,
               frame: Colour | None = BLACK) -> bool:
    """Exactly this page's box lit, the others dark, each inside a frame of
    that colour (None: of any, as a palette's text colour may be). place:
    where a place of the layout lies in the screenshot (scaled, say)."""
    if frame is not None:
        for box in map(place, PICTURES):
            if shot.pixel(box.x, box.y) != frame or shot.pixel(box.centre[0], box.y) != frame:
                return False
    return indicator_colours(shot, place) == indicators_for(page)


def wait_page(window: Window, page: int, after: str,
              place: Callable[[Rect], Rect] = lambda rect: rect,
              frame: Colour | None = BLACK) -> Screenshot:
    """Waits until the window shows exactly this page (shows_page), and
    returns that screenshot; X11 or Wayland."""
    return window.wait_for(lambda shot: shot if shows_page(shot, page, place, frame) else None,
                           f"page {page} to be shown after {after}",
                           describe=lambda shot: f"indicators {indicator_colours(shot, place)}")


def is_black_text(pixel: Colour) -> bool:
    """A pixel of black text, smoothed at its edges: every channel dark."""
    return max(pixel) < 0x70


def is_black_or_navy_text(pixel: Colour) -> bool:
    """A pixel of black text or of the About window's navy: red and green dark."""
    return pixel[0] < 0x70 and pixel[1] < 0x70


def text_columns(shot: Screenshot) -> list[int]:
    """The columns of the text box that hold anything but yellow (text or caret)."""
    return shot.columns_not(TEXT_AREA, YELLOW)


def bands(rows: list[int]) -> list[range]:
    """Rows grouped into runs of neighbours: the lines of a text."""
    runs: list[range] = []
    for row in rows:
        if runs and row == runs[-1].stop:
            runs[-1] = range(runs[-1].start, row + 1)
        else:
            runs.append(range(row, row + 1))
    return runs


def text_lines(shot: Screenshot) -> list[range]:
    """The rows of the text box holding text, grouped into lines (runs of rows).

    A row counts when three or more of its pixels are not yellow: the caret,
    one pixel wide, alone never does."""
    return bands(shot.rows_not(TEXT_AREA, YELLOW, at_least=3))


def empty_text(shot: Screenshot) -> bool:
    """An empty text box: all yellow but for, at most, the one-pixel caret."""
    return len(text_columns(shot)) <= 1 and not text_lines(shot)


def fill_notes(session, main: Window, doublings: int) -> None:
    """Writes the same note on all ten pages: a line of "kymmenen"s, copied
    and pasted onto itself until it holds 2**doublings lines."""
    main.click_in(TEXT1)
    session.type("kymmenen " * 8)
    session.key("Return")
    double = ["ctrl+a", "ctrl+c", "ctrl+End", "ctrl+v"]
    session.x("xdotool", "key", "--delay", "30", *double * doublings, "ctrl+a", "ctrl+c")
    session.x("xdotool", "key", "--delay", "30", *["ctrl+End", "Right", "ctrl+v"] * (PAGES - 1))


def same_image(a: Image.Image, b: Image.Image) -> bool:
    return a.size == b.size and ImageChops.difference(a, b).getbbox() is None


def _inverse(pixel: Colour) -> Colour:
    return (255 - pixel[0], 255 - pixel[1], 255 - pixel[2])


def same_text(a: Image.Image, b: Image.Image) -> bool:
    """Two pictures of the text box show the same text, wherever the caret is.

    The caret is drawn by inverting one column of pixels; so the pictures
    may differ only in at most two columns (the caret in one, in the other),
    and only by inversion."""
    if a.size != b.size:
        return False
    differing = ImageChops.difference(a, b).getbbox()
    if differing is None:
        return True
    left, top, right, bottom = differing
    pa, pb = a.load(), b.load()
    columns = set()
    for x in range(left, right):
        for y in range(top, bottom):
            if pa[x, y] != pb[x, y]:
                if pa[x, y] != _inverse(pb[x, y]):
                    return False
                columns.add(x)
    return len(columns) <= 2


class MainWindowTestCase(XSessionTestCase):
    """Starts Pikkumerkki for each test and waits until its main window shows page 1."""

    program: Program
    window: Window

    def setUp(self) -> None:
        super().setUp()
        self.program = self.start([str(BINARY)], MAIN_TITLE)
        self.window = self.program.window
        self.wait_page(1, "the main window's first painting")
        self.window.wait_active()

    def wait_page(self, page: int, after: str) -> Screenshot:
        """Waits until the main window shows exactly this page; returns that screenshot."""
        return wait_page(self.window, page, after)

    def wait_text(self, lines: int, after: str) -> Screenshot:
        """Waits until the text box shows that many lines of text, the same in
        two screenshots in a row (every key typed is with the X server by then,
        and the program handles them together); returns the second one."""
        previous: list[Image.Image] = []

        def settled(shot: Screenshot) -> Screenshot | None:
            picture = shot.crop(TEXT_AREA)
            same = previous and same_text(previous[0], picture)
            previous[:] = [picture]
            return shot if same and len(text_lines(shot)) == lines else None

        return self.window.wait_for(settled, f"{lines} line(s) of text after {after}",
                                    describe=lambda shot: f"text rows {text_lines(shot)}")

    def click(self, control: Rect) -> None:
        self.window.click_in(control)

    def act(self, action: str) -> None:
        """Does one paging action: 'click -->', 'click <--', 'key Right', ..."""
        kind, what = action.split(" ", 1)
        if kind == "click":
            self.click({"<--": COMMAND1, "-->": COMMAND2}[what])
        else:
            self.session.key(*what.split())

    def step(self, action: str, page: int) -> Screenshot:
        """Does one paging action and waits until exactly the given page is shown after it."""
        self.act(action)
        return self.wait_page(page, action)

    def open_menu(self) -> Window:
        """Presses "Valikko" and waits for the menu window to be shown and active."""
        self.click(COMMAND3)
        menu = self.program.wait_for_window(MENU_TITLE)
        menu.wait_active()
        return menu
