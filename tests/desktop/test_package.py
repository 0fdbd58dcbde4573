"""The Debian package: built from the build tree with CPack into a folder of
its own, its files and control fields read, checked with Debian's own
tools, its icons compared with the window icon's XPM, unpacked into a
temporary root and started from there, and its desktop entry matched with
what the running program shows the desktop.
"""

from __future__ import annotations

import configparser
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))  # xsession, pikkumerkki

from PIL import Image  # noqa: E402

import pikkumerkki as app  # noqa: E402
from xpm import rgba, xpm_pixels  # noqa: E402
from xsession import Rect, XSessionTestCase, wait_until  # noqa: E402

BUILD = Path(os.environ.get("PIKKUMERKKI_BUILD_DIR") or app.BINARY.parents[1]).resolve()
PROBE = os.environ.get("DESKTOP_FILE_PROBE")
APP_ID = "fi.talvoro.Pikkumerkki"
DEB = "pikkumerkki_1.0_amd64.deb"
ICON_SIZES = (32, 64, 128, 256)
MULTIARCH = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True,
                           check=True).stdout.strip()
MODULE = f"usr/lib/{MULTIARCH}/pikkumerkki/libpikkumerkki-print.so"

FILES = {
    "usr/bin/pikkumerkki": 0o755,
    MODULE: 0o644,  # loaded on the first print
    f"usr/share/applications/{APP_ID}.desktop": 0o644,
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": 0o644,
    "usr/share/doc/pikkumerkki/copyright": 0o644,
    "usr/share/doc/pikkumerkki/changelog.gz": 0o644,
    "usr/share/man/man1/pikkumerkki.1.gz": 0o644,
    **{f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png": 0o644 for n in ICON_SIZES},
}
# The libraries the program links, and the one Qt loads to reach the X server.
DEPENDS = {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libcups2",
           "libc6", "libstdc++6", "qt6-qpa-plugins"}


def run(*argv: str, check: bool = True, **kwargs) -> subprocess.CompletedProcess:
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120, **kwargs)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({done.returncode}):\n"
                             f"{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
    return done


def needed(elf: Path) -> list[str]:
    """The libraries an ELF file links (its DT_NEEDED entries)."""
    return re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", str(elf)).stdout)


def depends(field: str) -> dict[str, list[str]]:
    """Depends as {package: [its version constraints]}, alternatives included."""
    found: dict[str, list[str]] = {}
    for alternative in re.split(r"[,|]", field):
        match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?::\w+)?\s*(?:\(([^)]*)\))?\s*",
                             alternative)
        if not match:
            raise AssertionError(f"cannot read {alternative!r} in Depends")
        found.setdefault(match.group(1), []).extend([match.group(2)] if match.group(2) else [])
    return found


class PackageTest(XSessionTestCase):
    work: Path
    deb: Path
    root: Path

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.work = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="deb-")))
        # CPack writes the package and its staging tree into a folder of its own.
        run("cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"),
            "-B", str(cls.work / "cpack"), cwd=cls.work)
        cls.deb = cls.work / "cpack" / DEB
        cls.root = cls.work / "root"
        run("dpkg-deb", "-x", str(cls.deb), str(cls.root))

    @staticmethod
    def click(window, rect: Rect) -> None:
        window.activate()
        window.click_in(rect)

    def field(self, name: str) -> str:
        return run("dpkg-deb", "-f", str(self.deb), name).stdout.strip()

    def desktop_entry(self) -> configparser.SectionProxy:
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str  # keys are case-sensitive
        entry.read(self.root / f"usr/share/applications/{APP_ID}.desktop", encoding="utf-8")
        return entry["Desktop Entry"]

    def test_files_modes_and_owners(self):
        listing = run("dpkg-deb", "-c", str(self.deb)).stdout.splitlines()
        files, folders = {}, set()
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            path = path.removeprefix("./")
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
            if mode.startswith("d"):
                folders.add(path.rstrip("/"))
                self.assertEqual(mode, "drwxr-xr-x", path)
            else:
                files[path] = mode
        self.assertEqual(set(files), set(FILES))
        for path, expected in FILES.items():
            with self.subTest(path=path):
                self.assertEqual(files[path], stat.filemode(stat.S_IFREG | expected))
        # Every folder on the way to a file is in the package, none else.
        needed = {str(Path(p).parents[i]) for p in FILES for i in range(len(Path(p).parts) - 1)}
        self.assertEqual(folders - {""}, needed)
        # Stripped: no debugging sections.
        for elf in ("usr/bin/pikkumerkki", MODULE):
            with self.subTest(elf=elf):
                self.assertNotIn(".debug_info", run("objdump", "-h", str(self.root / elf)).stdout)

    def test_control_fields_and_dependencies(self):
        self.assertEqual(self.field("Package"), "pikkumerkki")
        self.assertEqual(self.field("Version"), "1.0")
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertTrue(self.field("Maintainer"))
        self.assertTrue(self.field("Description"))
        found = depends(self.field("Depends"))
        self.assertLessEqual(DEPENDS, set(found), f"Depends: {sorted(found)}")
        self.assertFalse([name for name in found if name.endswith("-dev")])
        # shlibdeps: each library that the program or its print module links
        # comes from a package it depends on, with the version its symbols need.
        for elf in ("usr/bin/pikkumerkki", MODULE):
            libraries = needed(self.root / elf)
            self.assertTrue(libraries, elf)
            for library in libraries:
                owners = {line.split(":")[0] for line in run(
                    "dpkg-query", "-S", f"*/{library}").stdout.splitlines()}
                with self.subTest(elf=elf, library=library):
                    self.assertTrue(owners & set(found), f"{library} is in {owners}")
        # The libraries with symbol files come with the version their symbols need.
        for name in DEPENDS - {"qt6-qpa-plugins"}:
            with self.subTest(dependency=name):
                self.assertTrue(any(c.startswith(">= ") for c in found[name]), found[name])
        # And it installs here: every dependency is met by this machine.
        for name, constraints in found.items():
            version = run("dpkg-query", "-W", "-f=${Version}", name, check=False).stdout
            with self.subTest(dependency=name):
                self.assertTrue(version, f"{name} is not installed")
                for constraint in constraints:
                    op, wanted = constraint.split()
                    run("dpkg", "--compare-versions", version, {">=": "ge", "<=": "le", "=": "eq",
                                                                ">>": "gt", "<<": "lt"}[op], wanted)

    def test_lintian_finds_no_errors(self):
        done = run("lintian", "--no-tag-display-limit", str(self.deb), check=False)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_desktop_entry_and_metainfo_validate(self):
        entry_file = self.root / f"usr/share/applications/{APP_ID}.desktop"
        done = run("desktop-file-validate", str(entry_file), check=False)
        # SingleMainWindow is a key of the Desktop Entry Specification 1.5,
        # newer than Debian 12's desktop-file-validate (0.26), which takes it
        # for an extension without "X-": that one complaint is no fault.
        said = done.stdout + done.stderr
        unknown_to_it = re.escape('error: file contains key "SingleMainWindow" in group '
                                  '"Desktop Entry", but keys extending the format should '
                                  'start with "X-"')
        rest = re.sub(rf"(?m)^.*: {unknown_to_it}\n?", "", said)
        self.assertEqual(rest, "")
        if rest == said:
            self.assertEqual(done.returncode, 0)
        metainfo = self.root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
        done = run("appstreamcli", "validate", "--no-net", str(metainfo), check=False)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotRegex(done.stdout, r"(?m)^\s*[EW]:", done.stdout)
        # The metainfo speaks of this entry and this program.
        text = metainfo.read_text()
        self.assertIn(f"<id>{APP_ID}</id>", text)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        self.assertIn("<binary>pikkumerkki</binary>", text)

    def test_icons_are_the_xpm_scaled_pixel_for_pixel(self):
        xpm = [rgba(p) for p in xpm_pixels()]
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = self.root / f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
                image = Image.open(path)
                self.assertEqual(image.size, (size, size))
                pixels = [p if p[3] else (0, 0, 0, 0) for p in image.convert("RGBA").getdata()]
                k = size // 32
                expected = [xpm[(y // k) * 32 + x // k] for y in range(size) for x in range(size)]
                wrong = [(i % size, i // size, got, want)
                         for i, (got, want) in enumerate(zip(pixels, expected)) if got != want]
                self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ (x, y, got, XPM)")

    def test_unpacked_program_starts_and_matches_its_desktop_entry(self):
        binary = self.root / "usr/bin/pikkumerkki"
        probe = self.session.tmp / "desktop-file-name"
        env = {"PIKKUMERKKI_DESKTOP_FILE_PROBE": str(probe),
               "CUPS_SERVER": str(self.session.tmp / "no-print-service")}
        if PROBE:
            # A sanitizer's runtime must be loaded first; the probe comes after it.
            first = [n for n in needed(binary) if n.startswith("libasan.so")]
            env["LD_PRELOAD"] = " ".join(first + [PROBE])
        program = self.start([str(binary)], app.MAIN_TITLE, env=env)
        window = program.window
        shot = window.wait_for(lambda s: app.shows_page(s, 1) and s, "the packaged program's page 1")
        self.assertTrue(app.empty_text(shot))
        self.assertEqual(shot.pixel(*app.TEXT_AREA.centre), app.YELLOW)
        self.assertEqual(Path(f"/proc/{program.pid}/exe").resolve(), binary.resolve())

        entry = self.desktop_entry()
        # Exec starts the program the package installs on the PATH.
        self.assertEqual(entry["Exec"].split()[0], binary.name)
        self.assertTrue((self.root / "usr/bin" / entry["Exec"].split()[0]).is_file())
        # StartupWMClass is the class the window gives the window manager.
        wm_class = re.findall(r'"([^"]*)"', window.property("WM_CLASS") or "")
        self.assertEqual(len(wm_class), 2, wm_class)
        self.assertEqual(entry["StartupWMClass"], wm_class[1])
        # Icon names the theme's icons, and they show what the window shows.
        self.assertEqual(entry["Icon"], APP_ID)
        theme_icon = Image.open(self.root / f"usr/share/icons/hicolor/32x32/apps/{APP_ID}.png")
        window_icon = window.icons()
        self.assertEqual([rgba(p) for p in window_icon[(32, 32)]],
                         [p if p[3] else (0, 0, 0, 0) for p in theme_icon.convert("RGBA").getdata()])
        # The print module is the package's, loaded on the first print only.
        module = (self.root / MODULE).resolve()
        maps = Path(f"/proc/{program.pid}/maps")
        self.assertNotIn(str(module), maps.read_text())
        self.click(window, app.COMMAND3)
        menu = program.wait_for_window(app.MENU_TITLE)
        self.click(menu, app.TULOSTA)
        program.wait_for_window(app.PRINT_FAILED_TITLE)  # no print service: a message says so
        self.assertIn(str(module), maps.read_text())

        # The id the program gives Qt is the desktop file's name.
        if not PROBE:
            self.skipTest("DESKTOP_FILE_PROBE names no probe library")
        names = wait_until(lambda: probe.exists() and probe.read_text().split(),
                           "the program to name its desktop file")
        self.assertEqual(names, [APP_ID])
        self.assertTrue((self.root / f"usr/share/applications/{names[0]}.desktop").is_file())


if __name__ == "__main__":
    unittest.main(verbosity=2)
