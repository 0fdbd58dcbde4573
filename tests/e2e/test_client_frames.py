"""Pikkumerkki on Wayland compositors that frame no window (weston, and
GNOME's mutter), at scale 1 and 2: every window's caption stands whole in
its title bar, read from the compositor's screenshots. The windows are
opened as a screen reader opens them (AT-SPI's press of a button): neither
compositor takes input from a test here.

A window is found on the compositor's output by its client area, as the
same program shows it under X11 (openbox, in the X session beside): the
same pixels. Its caption is the run of ink in the title bar above the client
area as wide as the caption set in the windows' font, bold, as the title bar
draws it.
"""

from __future__ import annotations

import unittest

from PIL import Image, ImageChops, ImageFont

from harness import pikkumerkki as app
from harness.accessibility import Role
from harness.accessibility_case import ScreenReaderSessionCase
from harness.clientframes import ClientFramesSession
from harness.processes import run_tool, stop, wait_until

FONT_PIXELS = 12  # the windows' font, 9 pt at 96 dpi, at scale 1
TITLE_ROWS = 24  # how far above the client area its caption is looked for, at scale 1
# Each window, the button that opens it and the window that button is in.
WINDOWS = [(app.MAIN_TITLE, None, None), (app.MENU_TITLE, "Valikko", app.MAIN_TITLE),
           (app.ABOUT_TITLE, "Tietoja", app.MENU_TITLE)]
# Where the main window's client area may differ from the same under X11: the
# note box, with its caret.
NOTE_BOX_ROWS = range(app.TEXT1.y, app.TEXT1.bottom)


def settled(screenshot) -> Image.Image:
    """The picture once two screenshots in a row are alike and show something
    (mutter's first is black)."""
    last: list[Image.Image] = []

    def look() -> Image.Image | None:
        shot = screenshot()
        same = last and ImageChops.difference(last[0], shot).getbbox() is None
        last[:] = [shot]
        return shot if same and shot.convert("L").getextrema()[1] > 0 else None

    return wait_until(look, "the screen to settle")


def find_client(shot: Image.Image, client: Image.Image, skip: range,
                scale: int) -> tuple[int, int] | None:
    """Where the client area's picture stands in the screenshot, None if
    nowhere: its rows in skip, and its outermost logical pixel all round (at
    scale 2 the edges' last device pixels are drawn otherwise under X11) left
    unchecked."""
    inner = client.crop((scale, 0, client.width - scale, client.height))
    rows = [y for y in range(scale, client.height - scale) if y not in skip]
    # The row with the most colours finds the place; every other one checks it.
    key = max(rows, key=lambda y: len(inner.crop((0, y, inner.width, y + 1)).getcolors(1 << 16)))
    wanted = inner.crop((0, key, inner.width, key + 1)).tobytes()
    width = shot.width * 3
    data = shot.tobytes()
    for y in range(key, shot.height - client.height + key + 1):
        line = data[y * width:(y + 1) * width]
        start = line.find(wanted)
        while start >= 0:
            if start % 3 == 0:
                left, top = start // 3, y - key
                if all(shot.crop((left, top + row, left + inner.width, top + row + 1)).tobytes()
                       == inner.crop((0, row, inner.width, row + 1)).tobytes() for row in rows):
                    return left - scale, top
            start = line.find(wanted, start + 1)
    return None


def ink_runs(strip: Image.Image, scale: int) -> list[tuple[int, int]]:
    """The runs of columns with ink in a strip, gaps of a space or less
    bridged, as (left, width)."""
    grey = strip.convert("L")
    background = max(grey.getcolors(1 << 16), key=lambda count: count[0])[1]
    pixels = grey.load()
    runs: list[list[int]] = []
    for x in range(grey.width):
        if any(abs(pixels[x, y] - background) > 48 for y in range(grey.height)):
            if runs and x - runs[-1][1] <= 9 * scale:
                runs[-1][1] = x
            else:
                runs.append([x, x])
    return [(left, right - left + 1) for left, right in runs]


class ClientFramesTest(ScreenReaderSessionCase):
    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bold = run_tool(["fc-match", "-f", "%{file}", "Sans Serif:bold"], cls.session.env)
        cls.references: dict[int, dict[str, Image.Image]] = {}

    def caption_width(self, caption: str, scale: int) -> int:
        left, _, right, _ = ImageFont.truetype(self.bold, FONT_PIXELS * scale).getbbox(caption)
        return right - left

    def open_windows(self, pid: int, shoot) -> dict[str, Image.Image]:
        """Opens the three windows in turn through AT-SPI; shoot(title) after each."""
        found = self.reader.application(pid)
        pictures = {}
        for title, button, opener in WINDOWS:
            if button:
                self.reader.act(self.reader.find(self.reader.window(found, opener), button,
                                                 Role.PUSH_BUTTON))
            self.reader.window(found, title)
            pictures[title] = shoot(title)
        return pictures

    def env(self) -> dict[str, str]:
        return {**self.bus.env, "CUPS_SERVER": str(self.session.tmp / "no-print-service")}

    def reference(self, scale: int) -> dict[str, Image.Image]:
        """Each window's client area as the program shows it under X11 at the scale."""
        if scale not in self.references:
            with self.session.program([str(app.BINARY)], app.MAIN_TITLE, env={
                    **self.env(), "QT_SCALE_FACTOR": str(scale)}) as program:

                def client(title: str) -> Image.Image:
                    window = program.wait_for_window(title)
                    window.wait_active()
                    rect = window.geometry()
                    return settled(lambda: self.session.screenshot(title, rect).image)

                self.references[scale] = self.open_windows(program.pid, client)
        return self.references[scale]

    def check_captions(self, compositor: str, scale: int) -> None:
        references = self.reference(scale)
        wayland = self.enterContext(ClientFramesSession(compositor, self.session, 480, 360, scale))
        program = self.session.spawn([str(app.BINARY)], env={
            **self.session.private_home("pikkumerkki"), **self.env(), **wayland.env})
        self.addCleanup(stop, program)

        def placed(title: str) -> tuple[Image.Image, tuple[int, int]]:
            skip = range(NOTE_BOX_ROWS.start * scale, NOTE_BOX_ROWS.stop * scale) \
                if title == app.MAIN_TITLE else range(0)

            def look():
                shot = settled(wayland.screenshot)
                where = find_client(shot, references[title], skip, scale)
                return where and (shot, where)

            return wait_until(look, f"the window {title!r} on {compositor}'s output")

        for title, (shot, (left, top)) in self.open_windows(program.pid, placed).items():
            with self.subTest(compositor=compositor, scale=scale, window=title):
                width = references[title].width
                self.assertGreaterEqual(top, TITLE_ROWS * scale, f"{title}: no title bar above")
                runs = ink_runs(shot.crop((left, top - TITLE_ROWS * scale, left + width, top)),
                                scale)
                wanted = self.caption_width(title, scale)
                self.assertTrue(any(abs(run - wanted) <= 3 * scale for _, run in runs),
                                f"no caption {wanted} px wide above the client area at "
                                f"{left},{top}: runs of ink (left, width) {runs}")
        stop(program)

    def test_weston(self):
        for scale in (1, 2):
            self.check_captions("weston", scale)

    def test_mutter(self):
        for scale in (1, 2):
            self.check_captions("mutter", scale)


if __name__ == "__main__":
    unittest.main(verbosity=2)
