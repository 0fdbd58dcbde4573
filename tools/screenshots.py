#!/usr/bin/python3
"""Makes the README's screenshots from the real program.

    python3 tools/screenshots.py BUILD_DIR [--out FOLDER]

Runs BUILD_DIR/app/pikkumerkki in an X session of its own (Xvfb and openbox,
so the windows have their frames) and prints on a private print service,
both from the end-to-end test harnesses. It types a short shopping list and
a to-do list with real key presses, then writes to docs/screenshots/ (or
the folder given):

    main-window.png   the main window, framed, on the shopping list
    menu-window.png   the menu window, framed
    about-window.png  the About window, framed
    printed-page.png  the top of the printout's first page, at 60 dpi

Nothing but the input below changes the pictures: the same build makes the
same files. Needs the test packages (tools/packages.sh) and Debian's Python.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))  # the test harness, a package there

from PIL import Image, ImageChops, ImageOps

from harness import cups  # noqa: E402
from harness import pikkumerkki as app  # noqa: E402
from harness.xsession import Screenshot, Window, XSession, wait_until  # noqa: E402

OUT = ROOT / "docs" / "screenshots"

# The notes, by page: a line each. Page 1 is the one shown in the picture.
NOTES = {
    1: ["Kauppalista:", "- maitoa ja voita", "- ruisleipää", "- omenoita 1 kg",
        "- kahvia (tumma paahto)"],
    2: ["Muista tällä viikolla:", "- soita äidille", "- vie pullot kauppaan",
        "- öljynvaihto torstaina"],
    3: ["Lauantaina mökille,", "Åsa tulee mukaan."],
}

PRINT_DPI = 60


def settled(session: XSession, window: Window, what: str) -> Image.Image:
    """The window with its frame, once two screenshots in a row are the same
    (every paint done). The pointer is moved off every window first, so no
    control is drawn hovered."""
    session.x("xdotool", "mousemove", str(session.screen.right - 1), str(session.screen.bottom - 1))
    previous: list[Image.Image] = []

    def same() -> Image.Image | None:
        image = session.screenshot(what, window.frame()).image
        done = previous and ImageChops.difference(previous[0], image).getbbox() is None
        previous[:] = [image]
        return image if done else None

    return wait_until(same, f"{what} to be drawn")


def type_notes(session: XSession, window: Window) -> None:
    """Types each page's note, paging on with "-->" between them."""
    for page, lines in NOTES.items():
        if page > 1:
            window.click_in(app.COMMAND2)
            window.wait_for(lambda shot, page=page: app.shows_page(shot, page), f"page {page}")
            window.click_in(app.TEXT1)  # the clicked button keeps the focus
        for number, line in enumerate(lines):
            if number:
                session.key("Return")
            session.type(line)
        # Typed keys and the next click reach the program in order; this wait
        # only keeps the typing and the screen in step.
        previous: list[Image.Image] = []

        def shown(shot: Screenshot) -> bool:
            picture = shot.crop(app.TEXT_AREA)
            same = bool(previous) and app.same_text(previous[0], picture)
            previous[:] = [picture]
            return same and not app.empty_text(shot)

        window.wait_for(shown, f"the note of page {page} on the screen")


def printed_page(pdf: str, work: Path) -> Image.Image:
    """The first page at 60 dpi, cut below the last printed line (as much
    white below it as above the first one), with a thin grey edge."""
    subprocess.run(["pdftoppm", "-png", "-r", str(PRINT_DPI), "-f", "1", "-l", "1",
                    "-singlefile", pdf, str(work / "page")], check=True)
    page = Image.open(work / "page.png").convert("RGB")
    text = ImageChops.difference(page, Image.new("RGB", page.size, "white")).getbbox()
    if text is None:
        raise RuntimeError("the printed page is blank")
    _, top, _, bottom = text
    page = page.crop((0, 0, page.width, min(page.height, bottom + top)))
    return ImageOps.expand(page, border=1, fill=(160, 160, 160))


def save(image: Image.Image, name: str, out: Path) -> None:
    path = out / name
    # Only the pixels: no time or other metadata that would differ from run to run.
    Image.frombytes(image.mode, image.size, image.tobytes()).save(path, optimize=True)
    print(f"{path}: {image.width}x{image.height}, "
          f"{path.stat().st_size // 1024} KiB")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", type=Path, help="the build folder, with app/pikkumerkki")
    parser.add_argument("--out", type=Path, default=OUT,
                        help="where to write them (default: docs/screenshots)")
    arguments = parser.parse_args()
    binary = (arguments.build_dir / "app" / "pikkumerkki").resolve()
    if not binary.is_file():
        parser.error(f"no program at {binary}: build it first")
    out = arguments.out
    out.mkdir(parents=True, exist_ok=True)

    with XSession() as session, cups.PrivateCups() as printing, \
            tempfile.TemporaryDirectory(prefix="screenshots-") as work:
        # A Finnish keyboard: ä, ö and å are keys of their own, typed as such.
        session.x("setxkbmap", "-layout", "fi")
        with session.program([str(binary)], app.MAIN_TITLE,
                             env=printing.client_env(base={})) as program:
            main_window = program.window
            main_window.wait_for(lambda shot: app.shows_page(shot, 1), "page 1")
            main_window.wait_active()
            type_notes(session, main_window)

            # Back to the shopping list. "<--" is disabled on page 1 and hands
            # the focus on to "Valikko", so no caret blinks in the picture.
            for page in range(len(NOTES) - 1, 0, -1):
                main_window.click_in(app.COMMAND1)
                main_window.wait_for(lambda shot, page=page: app.shows_page(shot, page),
                                     f"page {page}")
            save(settled(session, main_window, "main window"), "main-window.png", out)

            main_window.click_in(app.COMMAND3)
            menu = program.wait_for_window(app.MENU_TITLE)
            menu.wait_active()
            save(settled(session, menu, "menu window"), "menu-window.png", out)

            menu.click_in(app.TULOSTA)
            job = wait_until(lambda: next(iter(printing.jobs()), None), "the print job")
            pdf = printing.wait_job(job.id)
            save(printed_page(pdf, Path(work)), "printed-page.png", out)

            menu.click_in(app.TIETOJA)
            about = program.wait_for_window(app.ABOUT_TITLE)
            about.wait_active()
            save(settled(session, about, "About window"), "about-window.png", out)

            about.click_in(app.ABOUT_SULJE)
            wait_until(lambda: not about.viewable(), "the About window to close")
            menu.wait_active()
            menu.click_in(app.MENU_SULJE)
            wait_until(lambda: not menu.viewable(), "the menu to close")
            main_window.click_in(app.COMMAND4)
            status = program.wait_exit()
            if status != 0:
                raise RuntimeError(f"the program ended with status {status}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
