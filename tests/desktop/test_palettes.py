"""Every text readable under the palettes desktops have, measured from screenshots.

The program runs under the light default, qt6ct with its "darker" colour
scheme, qt6ct with a high-contrast scheme (white on black), and Qt's GTK 3
theme with Adwaita-dark. Each text's contrast (WCAG's, from relative
luminance) is read from the screen: its most contrasting pixel against the
colour it stands on, the commonest of its area. The note's text must reach
7:1 on the yellow box, every other text 4.5:1, the selection's text 4.5:1
on a selection that stands out of the box at 3:1, and the caret 3:1. A
disabled button's caption is exempt, as WCAG has it. Last, a desktop that
switches to dark while the program runs: the program follows.

The figures measured are printed at the end.
"""

from __future__ import annotations

import sys
import unittest
from pathlib import Path

from harness import pikkumerkki as app
from harness.pikkumerkki import MainWindowTestCase
from harness.rows import classes_per_row
from harness.screen import Colour, Rect, Screenshot

NOTE, TEXT, SHAPE = 7.0, 4.5, 3.0  # the contrasts to reach
NAVY = (0, 0, 128)  # the About window's texts

# qt6ct's settings: its own style (Fusion), the given colour scheme, and Qt's
# default font, so that the layout stays at its size.
QT6CT_CONF = """[Appearance]
color_scheme_path={scheme}
custom_palette={custom}
style=Fusion

[Fonts]
general="DejaVu Sans,9,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
fixed="DejaVu Sans Mono,9,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
"""
DARKER = "/usr/share/qt6ct/colors/darker.conf"
# White on black, with a cyan selection: the palette roles in qt6ct's order
# (window text, button, light, midlight, dark, mid, text, bright text,
# button text, base, window, shadow, highlight, highlighted text, link,
# visited link, alternate base, no role, tool tip base, tool tip text,
# placeholder text).
HIGH_CONTRAST_COLOURS = ", ".join([
    "#ffffffff", "#ff000000", "#ffffffff", "#ff808080", "#ff808080", "#ff808080", "#ffffffff",
    "#ffffffff", "#ffffffff", "#ff000000", "#ff000000", "#ff000000", "#ff1aebff", "#ff000000",
    "#ffffff00", "#ffff00ff", "#ff000000", "#ff000000", "#ff000000", "#ffffffff", "#80ffffff"])
# Disabled texts in green.
HIGH_CONTRAST_DISABLED = ", ".join(
    "#ff3ff23f" if role in (0, 6, 8) else colour
    for role, colour in enumerate(HIGH_CONTRAST_COLOURS.split(", ")))
HIGH_CONTRAST = f"""[ColorScheme]
active_colors={HIGH_CONTRAST_COLOURS}
disabled_colors={HIGH_CONTRAST_DISABLED}
inactive_colors={HIGH_CONTRAST_COLOURS}
"""
GTK_SETTINGS = "[Settings]\ngtk-font-name = DejaVu Sans 9\n"

MEASURED: list[str] = []  # "palette  what  ratio (ink on background)", printed at the end


def luminance(colour: Colour) -> float:
    def linear(channel: int) -> float:
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = colour
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a: Colour, b: Colour) -> float:
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def hex_colour(colour: Colour) -> str:
    return "#{:02X}{:02X}{:02X}".format(*colour)


def face(button: Rect) -> Rect:
    """A button's face around its caption, inside its frame and focus frame."""
    return Rect(button.x + 6, button.y + 5, button.width - 12, button.height - 10)


def measure(shot: Screenshot, rect: Rect) -> tuple[float, Colour, Colour]:
    """The contrast of the most contrasting pixel in the rectangle against its
    commonest colour: (ratio, ink, background)."""
    colours = shot.colours(rect)
    background = max(colours, key=colours.get)
    ink = max(colours, key=lambda c: contrast(c, background))
    return contrast(ink, background), ink, background


class PaletteTestCase(MainWindowTestCase):
    """The program under one palette; a class for each is made below."""

    PALETTE = "light"

    @classmethod
    def environment(cls, folder: Path) -> dict[str, str]:
        config = folder / "config"
        if cls.PALETTE in ("darker", "high_contrast"):
            scheme = DARKER
            if cls.PALETTE == "high_contrast":
                scheme = folder / "high-contrast.conf"
                scheme.write_text(HIGH_CONTRAST)
            (config / "qt6ct").mkdir(parents=True)
            (config / "qt6ct" / "qt6ct.conf").write_text(
                QT6CT_CONF.format(scheme=scheme, custom="true"))
            return {"QT_QPA_PLATFORMTHEME": "qt6ct", "XDG_CONFIG_HOME": str(config)}
        if cls.PALETTE == "adwaita_dark":
            (config / "gtk-3.0").mkdir(parents=True)
            (config / "gtk-3.0" / "settings.ini").write_text(GTK_SETTINGS)
            return {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark",
                    "XDG_CONFIG_HOME": str(config)}
        return {}

    def start(self, argv, window_name, env=None):
        folder = self.session.tmp / f"{self.PALETTE}-{self._testMethodName}"
        folder.mkdir()
        return super().start(argv, window_name, {**self.environment(folder), **(env or {})})

    def wait_page(self, page: int, after: str) -> Screenshot:
        """The lit box of the page; the boxes' frames are the palette's text colour."""
        return app.wait_page(self.window, page, after, frame=None)

    def check(self, what: str, shot: Screenshot, rect: Rect, at_least: float) -> None:
        ratio, ink, background = measure(shot, rect)
        MEASURED.append(f"{self.PALETTE:14} {what:28} {ratio:5.1f}:1  "
                        f"({hex_colour(ink)} on {hex_colour(background)})")
        with self.subTest(text=what):
            self.assertGreaterEqual(ratio, at_least, f"{what}: {hex_colour(ink)} on "
                                                     f"{hex_colour(background)}")

    # --- the tests ---------------------------------------------------------------------

    def test_note_text_caret_and_selection(self):
        # The caret alone in the empty box: a column of its own.
        shot = self.window.wait_for(lambda shot: shot if len(app.text_columns(shot)) else None,
                                    "the caret to be drawn")
        self.check("caret", shot, app.TEXT_AREA, SHAPE)
        self.session.type("Muistiin MMM WWW")
        self.wait_text(1, "typing")
        # The caret at the line's start, out of the measured part.
        self.session.key("Home")
        line = Rect(app.TEXT_AREA.x + 8, app.TEXT_AREA.y, app.TEXT_AREA.width - 8, 20)
        shot = self.window.screenshot("note")
        self.check("note text", shot, line, NOTE)
        # The whole line selected, from its end back to its start (the caret
        # there again): the selection stands out of the box, its text reads.
        self.session.key("End", "shift+Home")
        selected = Rect(line.x, line.y + 4, 80, 10)
        shot = self.window.wait_for(
            lambda shot: shot if measure(shot, selected)[2] != app.YELLOW else None,
            "the selection to be drawn")
        self.check("selected text", shot, selected, TEXT)
        highlight = measure(shot, selected)[2]
        ratio = contrast(highlight, app.YELLOW)
        MEASURED.append(f"{self.PALETTE:14} {'selection on the note box':28} {ratio:5.1f}:1  "
                        f"({hex_colour(highlight)} on {hex_colour(app.YELLOW)})")
        self.assertGreaterEqual(ratio, SHAPE, "the selection against the box")

    def test_main_window_captions(self):
        self.session.key("Right")  # page 2: every button enabled
        shot = self.wait_page(2, "Right")
        self.check('"Viesti: 2"', shot, Rect(app.LABEL2.x, app.LABEL2.y + 1, app.LABEL2.width, 15),
                   TEXT)
        for name, button in (('"<--"', app.COMMAND1), ('"Valikko"', app.COMMAND3),
                             ('"Lopeta"', app.COMMAND4), ('"-->"', app.COMMAND2)):
            self.check(name, shot, face(button), TEXT)

    def test_menu_and_about_texts(self):
        menu = self.open_menu()
        shot = menu.screenshot("menu")
        for name, button in (('"Uusi"', app.UUSI), ('"Tulosta"', app.TULOSTA),
                             ('"Tietoja"', app.TIETOJA), ('"Sulje" (menu)', app.MENU_SULJE)):
            self.check(name, shot, face(button), TEXT)
        menu.click_in(app.TIETOJA)
        about = self.program.wait_for_window(app.ABOUT_TITLE)
        about.wait_active()
        shot = about.wait_for(lambda shot: shot if len(shot.colours(Rect(8, 34, 265, 28))) > 2
                              else None, "the About window's texts")
        for name, rect in (('"TALVORO"', Rect(8, 16, 265, 10)),
                           ('"Pikkumerkki"', Rect(8, 34, 265, 28)),
                           ('"Versio 1.0"', Rect(8, 66, 265, 15)),
                           ("the maker's notice", Rect(8, 160, 265, 17)),
                           ('"Sulje" (About)', face(app.ABOUT_SULJE))):
            self.check(name, shot, rect, TEXT)


classes_per_row(PaletteTestCase, {
    "".join(part.capitalize() for part in palette.split("_")) + "Palette": {"PALETTE": palette}
    for palette in ("light", "darker", "high_contrast", "adwaita_dark")}, globals())


class DarkWhileRunningTest(MainWindowTestCase):
    """qt6ct's light scheme, then its "darker" one written while the program
    runs, as a desktop switching to dark: the program follows at once."""

    def start(self, argv, window_name, env=None):
        self.qt6ct = self.session.tmp / "running" / "qt6ct"
        self.qt6ct.mkdir(parents=True)
        (self.qt6ct / "qt6ct.conf").write_text(QT6CT_CONF.format(scheme=DARKER, custom="false"))
        return super().start(argv, window_name, {"QT_QPA_PLATFORMTHEME": "qt6ct",
                                                 "XDG_CONFIG_HOME": str(self.qt6ct.parent)})

    def test_switch_to_dark_while_running(self):
        self.session.type("MMM")
        self.wait_text(1, "typing")
        self.session.key("Home")
        line = Rect(app.TEXT_AREA.x + 8, app.TEXT_AREA.y, 60, 20)
        menu = self.open_menu()
        menu.click_in(app.TIETOJA)
        about = self.program.wait_for_window(app.ABOUT_TITLE)
        about.wait_active()
        sulje, notice = face(app.ABOUT_SULJE), Rect(8, 160, 265, 17)
        light = about.wait_for(lambda shot: measure(shot, sulje)[2], "the About window")
        # qt6ct reads its settings again a few seconds after its folder changes,
        # as when its own settings program saves them.
        new = self.qt6ct / "qt6ct.conf.new"
        new.write_text(QT6CT_CONF.format(scheme=DARKER, custom="true"))
        new.replace(self.qt6ct / "qt6ct.conf")

        def dark_and_readable(shot: Screenshot) -> bool:
            ratio, ink, _ = measure(shot, notice)
            return measure(shot, sulje)[2] != light and ink == NAVY and ratio >= TEXT

        about.wait_for(dark_and_readable,
                       "the desktop's dark colours, the About texts navy and readable",
                       describe=lambda shot: "button {}, notice {:.1f}:1 ({} on {})".format(
                           hex_colour(measure(shot, sulje)[2]), *measure(shot, notice)[:1],
                           *map(hex_colour, measure(shot, notice)[1:])))
        self.window.activate()

        def note_reads(shot: Screenshot) -> bool:
            ratio, _, background = measure(shot, line)
            return background == app.YELLOW and ratio >= NOTE

        self.window.wait_for(note_reads, "the note to read on its yellow after the switch",
                             describe=lambda shot: "{:.1f}:1 ({} on {})".format(
                                 measure(shot, line)[0], *map(hex_colour, measure(shot, line)[1:])))


def tearDownModule() -> None:
    print("\nContrast measured (ink on background):\n" + "\n".join(MEASURED), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
