"""No code is loaded from anywhere but the system and the install.

The dynamic linker looks for a library in the folders that a binary's RPATH
or RUNPATH names before the system's; an empty entry there is the working
folder, a relative one a folder below it. So no binary the build makes may
name such a folder, and nothing installed may name any.

And the program, started from a folder where the libraries it loads lie
planted under the names it loads them by (Qt's core, CUPS, the print module,
a platforms/ plugin folder; see planted.py), loads none of them and works as
always: it pages, and it prints. The same folder named in LD_LIBRARY_PATH and
QT_PLUGIN_PATH, which are the user's own choice, does load them: the planted
copies do leave their markers when they are loaded.
"""

from __future__ import annotations

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import built
from harness import pikkumerkki as app
from harness.planted import mapped_from, markers, plant
from harness.printing_case import PrintingTestCase

BUILD = built.BUILD
MARKER = Path(os.environ.get("PLANTED_MARKER", BUILD / "tests/desktop/planted_marker.so"))
PRINT_MODULE = Path(os.environ.get("PIKKUMERKKI_PRINT_MODULE", "")).resolve()


def elf_binaries(folder: Path) -> list[Path]:
    """The executables and shared objects under a folder (not object files),
    but for build trees of their own inside it (the package's)."""
    nested = [cache.parent for cache in folder.rglob("CMakeCache.txt") if cache.parent != folder]
    found = []
    for path in sorted(folder.rglob("*")):
        if path.is_symlink() or not path.is_file() or any(t in path.parents for t in nested):
            continue
        with open(path, "rb") as file:
            head = file.read(18)
        if head[:4] == b"\x7fELF" and int.from_bytes(head[16:18], "little") in (2, 3):
            found.append(path)
    return found


def search_paths(binary: Path) -> dict[str, list[str]]:
    """The binary's RPATH and RUNPATH entries: {"RUNPATH": [entry, ...], ...}."""
    dynamic = subprocess.run(["readelf", "-d", str(binary)], capture_output=True, text=True,
                             check=True).stdout
    return {kind: value.split(":")
            for kind, value in re.findall(r"\((RPATH|RUNPATH)\)\s+Library r\w*path: \[(.*)\]",
                                          dynamic)}


class SearchPathTest(unittest.TestCase):
    def test_no_binary_of_the_build_names_a_relative_folder(self):
        binaries = elf_binaries(BUILD)
        self.assertIn(app.BINARY, binaries)
        self.assertIn(PRINT_MODULE, binaries)
        wrong = {str(binary.relative_to(BUILD)): paths for binary in binaries
                 for paths in [search_paths(binary)]
                 if any(not entry.startswith("/") for entry in sum(paths.values(), []))}
        self.assertEqual(wrong, {}, "empty or relative RPATH/RUNPATH entries")

    def test_nothing_installed_names_a_search_path(self):
        with tempfile.TemporaryDirectory(prefix="install-") as root:
            subprocess.run(["cmake", "--install", str(BUILD)], env={**os.environ, "DESTDIR": root},
                           capture_output=True, check=True)
            binaries = elf_binaries(Path(root))
            names = {binary.name for binary in binaries}
            self.assertEqual(names, {"pikkumerkki", "libpikkumerkki-print.so"})
            found = {str(binary.relative_to(root)): search_paths(binary) for binary in binaries}
            self.assertEqual({path: paths for path, paths in found.items() if paths}, {})


class PlantedCodeTestCase(PrintingTestCase):
    """The program started with the planted folder as its working folder, and
    with whatever else a test class names in EXTRA_ENV."""

    EXTRA_ENV: dict[str, str] = {}
    planted: Path

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.planted = Path(tempfile.mkdtemp(prefix="planted-", dir=cls.session.tmp))
        plant(cls.planted, MARKER, PRINT_MODULE)

    def start(self, argv, window_name, env=None):
        extra = {name: value.format(planted=self.planted) for name, value in self.EXTRA_ENV.items()}
        return super().start(["env", "-C", str(self.planted), *argv], window_name,
                             {**extra, **(env or {})})

    def use_and_print(self) -> list[str]:
        """Types a note, pages away and back, prints; returns the printed lines."""
        self.click(app.TEXT1)
        self.session.type("Maitoa")
        self.wait_text(1, "typing a note")
        self.step("key Right", 2)
        self.step("key Left", 1)
        return self.print_from(self.open_menu())


class PlantedFolderTest(PlantedCodeTestCase):
    def test_nothing_planted_is_loaded_and_the_program_works(self):
        printed = self.use_and_print()
        self.assertIn("Maitoa", printed)
        self.assertTrue(printed[0].startswith("Talvoro Pikkumerkki 1.0"), printed)
        maps = Path(f"/proc/{self.program.pid}/maps").read_text()
        self.assertIn(str(PRINT_MODULE), maps)  # the build's own module printed
        self.assertEqual(mapped_from(self.planted, self.program.pid), [])
        self.assertEqual(markers(self.planted), {})


class UsersOwnPathsTest(PlantedCodeTestCase):
    # The user's own library and plugin paths are the user's choice, as ever.
    EXTRA_ENV = {"LD_LIBRARY_PATH": "{planted}", "QT_PLUGIN_PATH": "{planted}"}

    def test_the_planted_copies_load_from_the_users_own_paths(self):
        self.assertIn("Maitoa", self.use_and_print())
        pid = str(self.program.pid)
        self.assertEqual(markers(self.planted), {
            "libplanted-libQt6Core.so.loaded": pid,
            "libplanted-libcups.so.loaded": pid,
            "libplanted-libqxcb.so.loaded": pid,
        })


if __name__ == "__main__":
    unittest.main(verbosity=2)
