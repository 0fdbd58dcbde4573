"""What the tests see on a screen: rectangles, screenshots and colours.

Screenshot reads a part of the screen in the coordinates of what it shows
(a window's client area, or the screen); the predicates below say which
pixels count as what.
"""

from __future__ import annotations

import dataclasses
from typing import Callable

from PIL import Image

Colour = tuple[int, int, int]


def colour(hex_colour: str) -> Colour:
    """'#FF0000' -> (255, 0, 0)."""
    value = int(hex_colour.removeprefix("#"), 16)
    return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)


@dataclasses.dataclass(frozen=True)
class Rect:
    x: int
    y: int
    width: int
    height: int

    @property
    def right(self) -> int:  # one past the last column
        return self.x + self.width

    @property
    def bottom(self) -> int:  # one past the last row
        return self.y + self.height

    @property
    def centre(self) -> tuple[int, int]:
        return (self.x + self.width // 2, self.y + self.height // 2)

    @property
    def size(self) -> tuple[int, int]:
        return (self.width, self.height)

    def inset(self, by: int) -> Rect:
        return Rect(self.x + by, self.y + by, self.width - 2 * by, self.height - 2 * by)

    def __str__(self) -> str:
        return f"{self.width}x{self.height}+{self.x}+{self.y}"


class Screenshot:
    """A part of the screen at one moment, read in coordinates whose (0, 0) is
    origin on the screen (a window's client corner, or the screen's)."""

    def __init__(self, image: Image.Image, area: Rect, origin: tuple[int, int] = (0, 0)):
        self.image = image.convert("RGB")
        self.area = area  # the part of the screen the image holds
        self.origin = origin

    def _screen(self, x: int, y: int) -> tuple[int, int]:
        return (self.origin[0] + x - self.area.x, self.origin[1] + y - self.area.y)

    def pixel(self, x: int, y: int) -> Colour:
        return self.image.getpixel(self._screen(x, y))

    def crop(self, rect: Rect) -> Image.Image:
        left, top = self._screen(rect.x, rect.y)
        return self.image.crop((left, top, left + rect.width, top + rect.height))

    def colours(self, rect: Rect) -> dict[Colour, int]:
        """How many pixels of each colour the rectangle holds."""
        return {c: n for n, c in self.crop(rect).getcolors(rect.width * rect.height)}

    def columns_not(self, rect: Rect, background: Colour) -> list[int]:
        """The x (in the rectangle) of every column with a pixel other than the background."""
        crop = self.crop(rect)
        pixels = crop.load()
        return [
            x for x in range(rect.width)
            if any(pixels[x, y] != background for y in range(rect.height))
        ]

    def bounds(self, rect: Rect, counts: Callable[[Colour], bool]) -> Rect | None:
        """The smallest rectangle around every pixel of rect that counts (in
        the screenshot's coordinates); None when none does."""
        crop = self.crop(rect)
        pixels = crop.load()
        found = [(x, y) for x in range(rect.width) for y in range(rect.height)
                 if counts(pixels[x, y])]
        if not found:
            return None
        xs, ys = [x for x, _ in found], [y for _, y in found]
        return Rect(rect.x + min(xs), rect.y + min(ys), max(xs) - min(xs) + 1,
                    max(ys) - min(ys) + 1)

    def rows_not(self, rect: Rect, background: Colour, at_least: int = 1) -> list[int]:
        """The y (in the rectangle) of every row with at least that many other pixels."""
        crop = self.crop(rect)
        pixels = crop.load()
        return [
            y for y in range(rect.height)
            if sum(pixels[x, y] != background for x in range(rect.width)) >= at_least
        ]
