"""The window icon as the desktop tests read it: the XPM it is drawn from."""

from __future__ import annotations

from pathlib import Path

XPM = Path(__file__).resolve().parents[2] / "mainwindow" / "pikkumerkki.xpm"


def xpm_pixels(path: Path = XPM) -> list[int]:
    """The XPM's pixels as ARGB values (as _NET_WM_ICON has them), row by row."""
    strings = [line.split('"')[1] for line in path.read_text().splitlines() if line.count('"') >= 2]
    width, height, count, per_pixel = map(int, strings[0].split())
    colours = {}
    for entry in strings[1:1 + count]:
        key, value = entry[:per_pixel], entry[per_pixel:].split()[-1]
        colours[key] = 0 if value == "None" else 0xFF000000 | int(value.removeprefix("#"), 16)
    rows = strings[1 + count:1 + count + height]
    return [colours[row[x:x + per_pixel]] for row in rows
            for x in range(0, width * per_pixel, per_pixel)]


def rgba(argb: int) -> tuple[int, int, int, int]:
    """An ARGB value as PIL's RGBA; every fully transparent pixel alike."""
    alpha = argb >> 24
    return (argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF, alpha) if alpha else (0, 0, 0, 0)
