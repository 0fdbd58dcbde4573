"""tools/screenshots.py, which makes the README's and the software centre's
pictures, runs with what the test command installs, on the built program,
and makes each picture at the size the metainfo gives it."""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from PIL import Image

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ["PIKKUMERKKI_BUILD_DIR"])


class ScreenshotsTest(unittest.TestCase):
    def test_the_tool_makes_every_picture_the_metainfo_names(self):
        metainfo = ElementTree.parse(SOURCE / "packaging/fi.talvoro.Pikkumerkki.metainfo.xml")
        sizes = {Path(image.text).name: (int(image.get("width")), int(image.get("height")))
                 for image in metainfo.findall("screenshots/screenshot/image")}
        with tempfile.TemporaryDirectory(prefix="screenshots-") as out:
            done = subprocess.run([sys.executable, "-B", str(SOURCE / "tools/screenshots.py"),
                                   str(BUILD), "--out", out], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            made = {}
            for path in Path(out).iterdir():
                with Image.open(path) as image:
                    made[path.name] = image.size
        self.assertEqual(made, sizes)


if __name__ == "__main__":
    unittest.main(verbosity=2)
