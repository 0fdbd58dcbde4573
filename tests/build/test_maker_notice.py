"""The maker's notice is refused when the build is configured, before
anything is built, whenever the About window could not show it whole: more
than one line (a line feed, or a line separator the label breaks at too),
empty, or wider in the default font than the window's notice line, with a
message saying by how many pixels. A notice that fits to the last pixel is
taken.

Each case configures the source anew in one temporary build folder, the way a
maker would: cmake -DPIKKUMERKKI_MAKER_NOTICE=...
"""

from __future__ import annotations

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
LABEL_WIDTH = 3975 // 15  # Label4 in the About window's layout, in pixels
TOO_WIDE = re.compile(r"PIKKUMERKKI_MAKER_NOTICE is (\d+) pixels too wide for the About window: "
                      r'"(.*)" is (\d+) pixels wide in the default font \((.+) pt\), and the '
                      r"window's notice line holds (\d+)\.", re.S)


class MakerNoticeTest(unittest.TestCase):
    build: Path

    @classmethod
    def setUpClass(cls) -> None:
        cls.build = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="notice-")))

    def configure(self, notice: str) -> subprocess.CompletedProcess:
        done = subprocess.run(
            ["cmake", "-S", str(SOURCE), "-B", str(self.build), "-G", "Ninja",
             "-DPIKKUMERKKI_TESTS=OFF", "-DPIKKUMERKKI_BENCHMARKS=OFF",
             f"-DPIKKUMERKKI_MAKER_NOTICE={notice}"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300,
            env={**os.environ, "LANG": "C.UTF-8"})
        # CMake folds long messages over lines.
        done.message = " ".join((done.stdout + done.stderr).split())
        return done

    def refused_as_too_wide(self, notice: str) -> tuple[int, int]:
        """Configures with the notice; it must be refused as too wide. Returns
        (how many pixels too wide, its width)."""
        done = self.configure(notice)
        self.assertNotEqual(done.returncode, 0, done.message)
        found = TOO_WIDE.search(done.message)
        self.assertIsNotNone(found, done.message)
        too_wide, quoted, width, _font, holds = found.groups()
        self.assertEqual(quoted, notice)
        self.assertEqual(int(holds), LABEL_WIDTH)
        self.assertEqual(int(too_wide), int(width) - LABEL_WIDTH)
        self.assertGreater(int(too_wide), 0)
        return int(too_wide), int(width)

    def fits(self, notice: str) -> bool:
        done = self.configure(notice)
        if done.returncode == 0:
            found = re.search(rf"The maker's notice: (\d+) of {LABEL_WIDTH} pixels", done.message)
            self.assertIsNotNone(found, done.message)
            self.assertLessEqual(int(found.group(1)), LABEL_WIDTH)
            return True
        self.refused_as_too_wide(notice)
        return False

    def test_a_notice_is_refused_by_the_pixels_it_is_too_wide_and_taken_when_it_fits(self):
        # A notice of the kind makers write, too long for the line.
        self.refused_as_too_wide("Tekijänoikeus © 2026 Talvoro Oy. "
                                 "Kaikki oikeudet pidätetään.")
        # The longest row of one letter that fits: taken; one letter more:
        # refused, by as many pixels as it is wider than the line.
        _, width = self.refused_as_too_wide("m" * 60)
        letters = 60 * LABEL_WIDTH // width
        while not self.fits("m" * letters):
            letters -= 1
        while self.fits("m" * (letters + 1)):
            letters += 1
        self.assertGreater(letters, 10)

    def test_a_notice_of_more_than_one_line_or_none_is_refused(self):
        cases = {
            "a line feed": ("Talvoro Oy\nHelsinki", "must be one line"),
            "a carriage return": ("Talvoro Oy\rHelsinki", "must be one line"),
            "a line separator": ("Talvoro Oy\u2028Helsinki", "would show it as 2"),
            "a paragraph separator": ("Talvoro Oy\u2029Helsinki", "would show it as 2"),
            "nothing": ("", "is empty"),
        }
        for name, (notice, said) in cases.items():
            with self.subTest(name):
                done = self.configure(notice)
                self.assertNotEqual(done.returncode, 0, done.message)
                self.assertIn("PIKKUMERKKI_MAKER_NOTICE", done.message)
                self.assertIn(said, done.message)


if __name__ == "__main__":
    unittest.main(verbosity=2)
