"""The Debian package, as tools/package.sh makes it (PIKKUMERKKI_PACKAGE_DIR):
what it holds, read and checked with Debian's own tools; and the package
installed with apt into a clean root, used there, removed and purged.

The clean root is this machine's own root under an overlay, in a private
mount namespace that ends with the test (the test runs itself in one): the
Debian 12 system the package is for, with its dpkg, apt and triggers, without
the package, and with the build trees, homes and temporary folders hidden
under empty ones. Every write of the install, of the program and of the
removal lands in the overlay's upper layer, so that layer is an exact list
of what they changed, and the machine's real root is never touched. It needs
no network and takes seconds, where a fresh debootstrap takes minutes and
the mirror. What it cannot show, that Depends would bring in every library
on a bare system, the contents test shows from the binaries themselves.
"""

from __future__ import annotations

import configparser
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from PIL import Image

from harness import built
from harness import pikkumerkki as app
from harness.planted import mapped_from, markers, plant
from harness.printing_case import cups
from harness.xpm import rgba, xpm_pixels
from harness.xsession import XSessionTestCase, wait_until

SOURCE = Path(__file__).resolve().parents[2]
BUILD = built.BUILD
PACKAGE_DIR = Path(os.environ.get("PIKKUMERKKI_PACKAGE_DIR") or SOURCE / "build-package")
PROBE = os.environ.get("DESKTOP_FILE_PROBE")
MARKER = os.environ.get("PLANTED_MARKER")
APP_ID = "fi.talvoro.Pikkumerkki"
ARCHITECTURE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
MULTIARCH = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True,
                           check=True).stdout.strip()
DEB = PACKAGE_DIR / f"pikkumerkki_1.0_{ARCHITECTURE}.deb"
MODULE = f"usr/lib/{MULTIARCH}/pikkumerkki/libpikkumerkki-print.so"
ELF_FILES = ("usr/bin/pikkumerkki", MODULE)
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SVG = f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg"

FILES = {
    "usr/bin/pikkumerkki": 0o755,
    MODULE: 0o644,  # loaded on the first print
    f"usr/share/applications/{APP_ID}.desktop": 0o644,
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": 0o644,
    "usr/share/doc/pikkumerkki/copyright": 0o644,
    "usr/share/doc/pikkumerkki/changelog.gz": 0o644,
    "usr/share/man/man1/pikkumerkki.1.gz": 0o644,
    **{f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png": 0o644 for n in ICON_SIZES},
    SVG: 0o644,
}
# The libraries the program and its print module link (D-Bus: one notebook
# per session; Wayland's client library: whether the compositor frames the
# windows; xcb: other programs' text read on Qt's own connection; cairo,
# fontconfig and FreeType: the printout's PDF), and the plugin Qt loads to
# reach the X server.
DEPENDS = {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libqt6dbus6", "libqt6waylandclient6",
           "libcups2", "libxcb1", "libcairo2", "libfontconfig1", "libfreetype6",
           "libc6", "libstdc++6", "libgcc-s1", "qt6-qpa-plugins"}
RECOMMENDS = {"qt6-wayland", "qt6-translations-l10n"}  # Wayland; Qt's Finnish texts
PLUGIN_DEPENDS = {"qt6-qpa-plugins"}


def run(*argv: str, check: bool = True, **kwargs) -> subprocess.CompletedProcess:
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120, **kwargs)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({done.returncode}):\n"
                             f"{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
    return done


def mount(*argv: str) -> None:
    run("mount", *argv)


def needed(elf: Path) -> list[str]:
    """The libraries an ELF file links (its DT_NEEDED entries)."""
    return re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", str(elf)).stdout)


def relations(field: str) -> dict[str, list[str]]:
    """Depends or Recommends as {package: [its version constraints]}, alternatives included."""
    found: dict[str, list[str]] = {}
    for alternative in filter(str.strip, re.split(r"[,|]", field)):
        match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?::\w+)?\s*(?:\(([^)]*)\))?\s*",
                             alternative)
        if not match:
            raise AssertionError(f"cannot read {alternative!r}")
        found.setdefault(match.group(1), []).extend([match.group(2)] if match.group(2) else [])
    return found


def opaque_rgba(image: Image.Image) -> list[tuple[int, int, int, int]]:
    """An image's pixels as RGBA, every fully transparent pixel alike."""
    return [p if p[3] else (0, 0, 0, 0) for p in image.convert("RGBA").getdata()]


def xpm_picture() -> list[list[tuple[int, int, int, int]]]:
    """The 32 by 32 window icon's pixels, by row."""
    pixels = [rgba(p) for p in xpm_pixels()]
    return [pixels[y * 32:(y + 1) * 32] for y in range(32)]


def blocks_scaled(picture: list[list], size: int) -> list:
    """The picture at the size, each pixel a square block of whole pixels as
    large as fits, centred on transparent pixels; row after row."""
    block = size // len(picture)
    margin = (size - block * len(picture)) // 2
    inside = range(margin, margin + block * len(picture))
    return [picture[(y - margin) // block][(x - margin) // block]
            if x in inside and y in inside else (0, 0, 0, 0)
            for y in range(size) for x in range(size)]


def block_of(picture: list[list], x: int, y: int) -> list:
    """The 2 by 2 block of the picture at (2x, 2y)."""
    return [picture[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]


class PackageContentsTest(unittest.TestCase):
    """The .deb itself: its files, fields and binaries, and what Debian's tools say."""

    root: Path

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        if not DEB.is_file():
            raise AssertionError(f"no {DEB}: make it with tools/package.sh {PACKAGE_DIR}")
        cls.root = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="deb-")))
        run("dpkg-deb", "-x", str(DEB), str(cls.root))

    def field(self, name: str) -> str:
        return run("dpkg-deb", "-f", str(DEB), name).stdout.strip()

    def test_files_modes_and_owners(self):
        listing = run("dpkg-deb", "-c", str(DEB)).stdout.splitlines()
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
        on_the_way = {str(Path(p).parents[i]) for p in FILES for i in range(len(Path(p).parts) - 1)}
        self.assertEqual(folders - {""}, on_the_way)

    def test_binaries_stripped_hardened_and_without_search_paths(self):
        for elf in ELF_FILES:
            path = self.root / elf
            with self.subTest(elf=elf):
                headers = run("objdump", "-h", str(path)).stdout
                sections = set(re.findall(r"^\s*\d+\s+(\S+)", headers, re.M))
                self.assertFalse({s for s in sections if s.startswith(".debug")}, sections)
                self.assertFalse(sections & {".symtab", ".comment", ".note"}, sections)
                self.assertNotRegex(run("readelf", "-d", str(path)).stdout, r"\((RPATH|RUNPATH)\)")
                self.assertEqual(hardening_failures(path), [])

    def test_control_fields_and_dependencies(self):
        self.assertEqual(self.field("Package"), "pikkumerkki")
        self.assertEqual(self.field("Version"), "1.0")
        self.assertEqual(self.field("Architecture"), ARCHITECTURE)
        self.assertTrue(self.field("Maintainer"))
        self.assertTrue(self.field("Description"))
        found = relations(self.field("Depends"))
        self.assertEqual(set(found), DEPENDS)
        self.assertEqual(set(relations(self.field("Recommends"))), RECOMMENDS)
        self.assertEqual(set(relations(self.field("Suggests"))), {"cups"})  # a print service
        # Each library that the program or its print module links comes from
        # a package it depends on, and each package depended on gives one of
        # them or the window system plugin: nothing more, nothing less.
        givers = set()
        for elf in ELF_FILES:
            libraries = needed(self.root / elf)
            self.assertTrue(libraries, elf)
            for library in libraries:
                owners = {line.split(":")[0] for line in run(
                    "dpkg-query", "-S", f"*/{library}").stdout.splitlines()}
                givers |= owners & set(found)
                with self.subTest(elf=elf, library=library):
                    self.assertTrue(owners & set(found), f"{library} is in {owners}")
        self.assertEqual(set(found) - givers, PLUGIN_DEPENDS)
        # dpkg-shlibdeps gave the versions the symbols need, and sees no
        # library linked for nothing. libxcb's symbols file gives every call
        # the program makes version 0, as old as the library: no version.
        for name in DEPENDS - PLUGIN_DEPENDS - {"libxcb1"}:
            with self.subTest(dependency=name):
                self.assertTrue(any(c.startswith(">= ") for c in found[name]), found[name])
        with tempfile.TemporaryDirectory(prefix="shlibdeps-") as source:
            (Path(source) / "debian").mkdir()
            (Path(source) / "debian/control").write_text(
                "Source: pikkumerkki\n\nPackage: pikkumerkki\nArchitecture: any\n")
            shlibdeps = run("dpkg-shlibdeps", "-O", *[str(self.root / elf) for elf in ELF_FILES],
                            cwd=source)
        self.assertNotIn("useless dependency", shlibdeps.stderr)
        # And it installs here: every dependency and recommendation is met by this machine.
        for name, constraints in {**found, **relations(self.field("Recommends"))}.items():
            version = run("dpkg-query", "-W", "-f=${Version}", name, check=False).stdout
            with self.subTest(dependency=name):
                self.assertTrue(version, f"{name} is not installed")
                for constraint in constraints:
                    op, wanted = constraint.split()
                    run("dpkg", "--compare-versions", version, {">=": "ge", "<=": "le", "=": "eq",
                                                                ">>": "gt", "<<": "lt"}[op], wanted)

    def test_lintian_pedantic_says_nothing(self):
        done = run("lintian", "-I", "--pedantic", "--tag-display-limit", "0", str(DEB), check=False)
        self.assertEqual((done.returncode, done.stdout), (0, ""))

    def test_copyright_is_machine_readable_and_the_changelog_debian(self):
        # DEP-5: a header paragraph, then Files paragraphs, each naming a
        # licence whose text stands in it or in a License paragraph of its own.
        text = (self.root / "usr/share/doc/pikkumerkki/copyright").read_text()
        paragraphs = [dict(re.findall(r"^([\w-]+):[ \t]*(.*(?:\n[ \t].*)*)", p, re.M))
                      for p in text.strip().split("\n\n")]
        header, rest = paragraphs[0], paragraphs[1:]
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "pikkumerkki")
        files = [p for p in rest if "Files" in p]
        self.assertIn("*", [p["Files"] for p in files])
        texts = {p["License"].split("\n")[0]: p["License"] for p in rest if "License" in p}
        for paragraph in files:
            self.assertTrue(paragraph.get("Copyright"), paragraph)
            licence = paragraph["License"].split("\n")[0]
            self.assertIn("\n", texts[licence], f"no text for the licence {licence!r}")
        # The changelog is Debian's, of this version and maintainer, and each
        # of its entries is a release of the metainfo, on the same day.
        entries = run("dpkg-parsechangelog", "-l", str(SOURCE / "packaging/changelog"),
                      "--all", "-S", "Version").stdout.split()
        latest = run("dpkg-parsechangelog", "-l", str(SOURCE / "packaging/changelog")).stdout
        self.assertEqual(entries[0], self.field("Version"))
        self.assertIn(f"Maintainer: {self.field('Maintainer')}", latest)
        installed = run("zcat", str(self.root / "usr/share/doc/pikkumerkki/changelog.gz")).stdout
        self.assertEqual(installed, (SOURCE / "packaging/changelog").read_text())
        dates = run("dpkg-parsechangelog", "-l", str(SOURCE / "packaging/changelog"),
                    "--all", "-S", "Timestamp").stdout.split()
        releases = ElementTree.parse(
            self.root / f"usr/share/metainfo/{APP_ID}.metainfo.xml").findall("releases/release")
        utc_day = [run("date", "-u", "-d", f"@{stamp}", "+%F").stdout.strip() for stamp in dates]
        self.assertEqual([(r.get("version"), r.get("date")) for r in releases],
                         list(zip(entries, utc_day)))

    def test_desktop_entry_and_metainfo_validate(self):
        entry_file = self.root / f"usr/share/applications/{APP_ID}.desktop"
        done = run("desktop-file-validate", str(entry_file), check=False)
        # SingleMainWindow is a key of version 1.5 of freedesktop.org's desktop entry format,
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
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str  # keys are case-sensitive
        entry.read(entry_file, encoding="utf-8")
        for key in ("Keywords", "Keywords[fi]", "Comment", "Comment[fi]", "SingleMainWindow"):
            self.assertTrue(entry["Desktop Entry"].get(key), key)
        # Pedantic too. The one hint left is the capital in the id, which
        # stays: it is the name of the desktop entry, the id the program
        # gives its windows, and the id software centres know it by.
        metainfo = self.root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
        done = run("appstreamcli", "validate", "--pedantic", "--no-net", str(metainfo), check=False)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        issues = re.findall(r"^([EWIP]): \S+ (\S+)", done.stdout, re.M)
        self.assertEqual(issues, [("P", "cid-contains-uppercase-letter")], done.stdout)

        component = ElementTree.parse(metainfo).getroot()
        lang = "{http://www.w3.org/XML/1998/namespace}lang"
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), f"{APP_ID}.desktop")
        self.assertEqual(component.findtext("provides/binary"), "pikkumerkki")
        self.assertIsNotNone(component.find("content_rating[@type='oars-1.1']"))
        for element in ("summary", "description/p"):
            with self.subTest(element=element):
                self.assertEqual({e.get(lang) for e in component.findall(element)}, {None, "fi"})
        # Each screenshot is one of docs/screenshots, with its own size.
        images = component.findall("screenshots/screenshot/image")
        self.assertEqual(sorted(Path(i.text).name for i in images),
                         sorted(p.name for p in (SOURCE / "docs/screenshots").glob("*.png")))
        for image in images:
            with self.subTest(image=image.text):
                self.assertTrue(image.text.startswith("https://"))
                with Image.open(SOURCE / "docs/screenshots" / Path(image.text).name) as shot:
                    size = shot.size
                self.assertEqual((int(image.get("width")), int(image.get("height"))), size)

    def test_icons_are_the_32_pixel_picture_in_square_blocks(self):
        picture = xpm_picture()
        half = [[None] * 16 for _ in range(16)]
        for size in ICON_SIZES:
            with self.subTest(size=size):
                image = Image.open(self.root / f"usr/share/icons/hicolor/{size}x{size}/apps/"
                                   f"{APP_ID}.png")
                self.assertEqual(image.size, (size, size))
                pixels = opaque_rgba(image)
                if size >= 32:
                    wrong = [(i % size, i // size, got, want) for i, (got, want)
                             in enumerate(zip(pixels, blocks_scaled(picture, size)))
                             if got != want]
                    self.assertEqual(wrong[:5], [], f"{len(wrong)} pixels differ (x, y, got, XPM)")
                    continue
                # Under 32: the half-size picture, centred; each of its pixels
                # one of the colours most of its 2 by 2 block has, never a mix.
                margin = (size - 16) // 2
                for y in range(size):
                    for x in range(size):
                        pixel = pixels[y * size + x]
                        if not (margin <= x < margin + 16 and margin <= y < margin + 16):
                            self.assertEqual(pixel, (0, 0, 0, 0), (x, y))
                            continue
                        block = block_of(picture, x - margin, y - margin)
                        most = max(block.count(c) for c in block)
                        self.assertIn(pixel, [c for c in block if block.count(c) == most], (x, y))
                        if size == 16:
                            half[y][x] = pixel
                        else:
                            self.assertEqual(pixel, half[y - margin][x - margin], (x, y))
        # The scalable icon, as the desktop's own renderer draws it, is the
        # picture at every size it is drawn.
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf
        for size in (32, 256):
            with self.subTest(svg=size):
                drawn = GdkPixbuf.Pixbuf.new_from_file_at_size(str(self.root / SVG), size, size)
                image = Image.frombytes("RGBA" if drawn.get_has_alpha() else "RGB", (size, size),
                                        drawn.get_pixels(), "raw",
                                        "RGBA" if drawn.get_has_alpha() else "RGB",
                                        drawn.get_rowstride())
                self.assertEqual(opaque_rgba(image), blocks_scaled(picture, size))


def hardening_failures(elf: Path) -> list[str]:
    """What hardening-check finds missing in an ELF file, less its two known
    false alarms on Debian 12.

    Fortify: a C++ program's only libc calls that fortify could protect may
    be the memcpy, memmove and memset that its containers make with sizes
    known at run time only; fortify leaves those as they are, and
    hardening-check then says "only unprotected functions found".

    Control flow protection: the linker marks a binary only when every object
    in it is marked, and the C library's own start files on Debian 12
    (Scrt1.o, crti.o) are not, so no binary linked there is marked (Debian's
    own ls is not). Our objects are compiled with -fcf-protection; once the
    start files are marked, this passes as it is."""
    report = run("hardening-check", "--verbose", str(elf), check=False).stdout
    failures = []
    for line in report.splitlines()[1:]:
        name, _, verdict = line.strip().partition(": ")
        if not verdict.startswith("no") or verdict.endswith("(ignored)"):
            continue
        if name == "Fortify Source functions":
            unprotected = set(re.findall(r"unprotected: (\S+)", report))
            if unprotected <= {"memcpy", "memmove", "memset"}:
                continue
        if name == "Control flow integrity" and not start_files_marked():
            continue
        failures.append(line.strip())
    return failures


def start_files_marked() -> bool:
    """The C library's start files carry the x86 IBT and SHSTK marking."""
    files = [run("gcc", f"-print-file-name={name}").stdout.strip()
             for name in ("Scrt1.o", "crti.o")]
    return all(re.search(r"x86 feature: .*IBT", run("readelf", "-n", f).stdout) for f in files)


class InstalledPackageTest(XSessionTestCase):
    """The package installed with apt into the clean root, used, removed and purged."""

    overlay: Path  # the overlay's folders: upper, work, merged
    root: Path  # the clean root: the overlay's merged view

    # Changes of the install and removal that are not the package's own
    # files: the package system's records, logs and locks, and the caches
    # that other packages' triggers make anew when files come and go where
    # they look (the icon theme's, the desktop entries' MIME list, mailcap,
    # the manual pages' index).
    BOOKKEEPING = re.compile(r"var/lib/(dpkg|apt)/.*|var/cache/(apt|debconf|man)/.*|var/log/.*"
                             r"|usr/share/icons/hicolor/icon-theme\.cache"
                             r"|usr/share/applications/mimeinfo\.cache|etc/mailcap")

    @classmethod
    def setUpClass(cls) -> None:
        if os.geteuid() != 0 or not os.environ.get("PIKKUMERKKI_PRIVATE_MOUNTS"):
            raise unittest.SkipTest("needs root and a private mount namespace (run as root, "
                                    "the test makes its own)")
        super().setUpClass()
        if not DEB.is_file():
            raise AssertionError(f"no {DEB}: make it with tools/package.sh {PACKAGE_DIR}")
        cls.printing = cls.enterClassContext(cups.PrivateCups())
        cls.overlay = Path(tempfile.mkdtemp(prefix="overlay-", dir=cls.session.tmp))
        cls.root = cls.overlay / "merged"
        mount("-t", "tmpfs", "-o", "mode=0755", "overlay-layers", str(cls.overlay))
        cls.addClassCleanup(run, "umount", "--lazy", "--recursive", str(cls.overlay))
        for folder in ("upper", "work", "merged"):
            (cls.overlay / folder).mkdir()
        mount("-t", "overlay", "clean-root", "-o",
              f"lowerdir=/,upperdir={cls.overlay}/upper,workdir={cls.overlay}/work", str(cls.root))
        # What is not the system's is hidden: work trees, homes, temporary
        # and run-time folders.
        for folder, mode in (("tmp", "1777"), ("var/tmp", "1777"), ("run", "0755"),
                             ("root", "0700"), ("home", "0755"), ("work", "0755")):
            if (cls.root / folder).is_dir():
                mount("-t", "tmpfs", "-o", f"mode={mode}", "hidden", str(cls.root / folder))
        mount("-t", "proc", "proc", str(cls.root / "proc"))
        for folder in ("dev", "sys"):
            mount("--rbind", f"/{folder}", str(cls.root / folder))
        # The X session's and the print service's folders, at their own paths.
        for folder in (cls.session.tmp, Path(cls.printing.dir)):
            (cls.root / folder.relative_to("/")).mkdir(parents=True, exist_ok=True)
            mount("--bind", str(folder), str(cls.root / folder.relative_to("/")))

    def inside(self, *argv: str, check: bool = True) -> subprocess.CompletedProcess:
        """Runs a command in the clean root."""
        return run("chroot", str(self.root), "env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                   "LANG=C.UTF-8", "DEBIAN_FRONTEND=noninteractive", *argv, check=check)

    def changed(self) -> dict[str, str]:
        """What the clean root holds that the machine's root does not:
        {path: "file", "link" or "deleted"}, folders aside."""
        upper = self.overlay / "upper"
        found = {}
        for path in upper.rglob("*"):
            info = path.lstat()
            if stat.S_ISDIR(info.st_mode):
                continue
            kind = ("deleted" if stat.S_ISCHR(info.st_mode) and info.st_rdev == 0
                    else "link" if stat.S_ISLNK(info.st_mode) else "file")
            found[str(path.relative_to(upper))] = kind
        return found

    def outside_bookkeeping(self, changes: dict[str, str]) -> dict[str, str]:
        return {p: kind for p, kind in changes.items() if not self.BOOKKEEPING.fullmatch(p)}

    def test_install_use_remove_and_purge_leave_nothing(self):
        # Clean: the package is not there, nor any file of it.
        self.assertNotEqual(self.inside("dpkg-query", "-W", "pikkumerkki",
                                        check=False).returncode, 0)
        self.assertEqual([f for f in FILES if (self.root / f).exists()], [])
        before = self.changed()

        shutil.copy(DEB, self.root / "tmp")
        self.inside("apt-get", "install", "--yes", f"/tmp/{DEB.name}")
        listed = {line.lstrip("/")
                  for line in self.inside("dpkg", "-L", "pikkumerkki").stdout.split()}
        with self.subTest("installed: its own files, nothing else"):
            self.assertLessEqual(set(FILES), listed)
            new = {p: k for p, k in self.changed().items() if before.get(p) != k}
            self.assertEqual(self.outside_bookkeeping(new), {f: "file" for f in FILES})
            self.assertEqual(self.inside("dpkg-query", "-W", "-f=${db:Status-Status}",
                                         "pikkumerkki").stdout, "installed")
        installed = self.changed()

        with self.subTest("the desktop finds the entry and every icon"):
            self.check_launcher()
        with self.subTest("the installed program runs, from a folder of planted code"):
            self.check_program()
        with self.subTest("the program wrote nothing into the system"):
            self.assertEqual(self.changed(), installed)

        # It keeps no settings, so removing it purges it: the package system
        # forgets it, and a purge after finds nothing to do.
        self.inside("apt-get", "remove", "--yes", "pikkumerkki")
        with self.subTest("removed: none of its files left, the package forgotten"):
            self.assertEqual([f for f in FILES if (self.root / f).exists()], [])
            self.assertEqual(self.inside("dpkg-query", "-W", "pikkumerkki",
                                         check=False).returncode, 1)
        self.inside("dpkg", "--purge", "pikkumerkki")
        with self.subTest("purged: nothing of it anywhere"):
            left = self.changed()
            self.assertEqual([p for p in left if re.search("pikkumerkki", p, re.I)], [])
            self.assertEqual(self.outside_bookkeeping(
                {p: k for p, k in left.items() if before.get(p) != k}), {})
            for cache in ("usr/share/icons/hicolor/icon-theme.cache",
                          "usr/share/applications/mimeinfo.cache", "etc/mailcap"):
                if (self.root / cache).exists():
                    self.assertNotIn(APP_ID.encode(), (self.root / cache).read_bytes(), cache)

    def check_launcher(self) -> None:
        """The theme's icon cache, made by the install's trigger, names the
        icon; GTK, as a launcher, finds the entry by its id and the icon at
        every size, the scalable one where no PNG is of the size."""
        self.assertIn(APP_ID.encode(),
                      (self.root / "usr/share/icons/hicolor/icon-theme.cache").read_bytes())
        self.inside("gtk-update-icon-cache", "--validate", "/usr/share/icons/hicolor")
        sizes = (*ICON_SIZES, 96)
        look = (
            "import gi\n"
            "gi.require_version('Gtk', '3.0')\n"
            "from gi.repository import Gio, Gtk\n"
            f"entry = Gio.DesktopAppInfo.new('{APP_ID}.desktop')\n"
            "print(entry.get_executable(), entry.get_icon().to_string())\n"
            "theme = Gtk.IconTheme.get_default()\n"
            f"for size in {sizes}:\n"
            "    print(theme.lookup_icon(entry.get_icon().to_string(), size, 0).get_filename())\n")
        found = self.inside(f"DISPLAY={self.session.display}", "HOME=/tmp",
                            "XDG_DATA_DIRS=/usr/share", "python3", "-c", look).stdout.split("\n")
        self.assertEqual(found[0], f"pikkumerkki {APP_ID}")
        expected = [f"/usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES]
        self.assertEqual(found[1:1 + len(sizes)], [*expected, "/" + SVG])

    def check_program(self) -> None:
        """The installed program started from a folder of planted copies of
        what it loads: it shows its window with the theme's icon and the
        class its desktop entry names, pages, prints through the module it
        installed, and loads nothing planted."""
        planted = self.root / "tmp/planted"
        planted.mkdir()
        plant(planted, Path(MARKER), self.root / MODULE, runpath=Path("/tmp/planted"))
        env = {**self.printing.client_env(base={})}
        if PROBE:
            shutil.copy(PROBE, self.root / "tmp/desktop-file-probe.so")
            env.update(LD_PRELOAD="/tmp/desktop-file-probe.so",
                       PIKKUMERKKI_DESKTOP_FILE_PROBE=str(self.session.tmp / "desktop-file-name"))
        program = self.start(["chroot", str(self.root), "env", "-C", "/tmp/planted",
                              "/usr/bin/pikkumerkki"], app.MAIN_TITLE, env=env)
        window = program.window
        shot = window.wait_for(lambda s: app.shows_page(s, 1) and s,
                               "the installed program's page 1")
        self.assertEqual(shot.pixel(*app.TEXT_AREA.centre), app.YELLOW)
        self.assertEqual(os.readlink(f"/proc/{program.pid}/exe"),
                         str(self.root / "usr/bin/pikkumerkki"))

        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(self.root / f"usr/share/applications/{APP_ID}.desktop", encoding="utf-8")
        entry = entry["Desktop Entry"]
        self.assertEqual(entry["Exec"].split()[0], "pikkumerkki")
        # StartupWMClass is the class the window gives the window manager.
        wm_class = re.findall(r'"([^"]*)"', window.property("WM_CLASS") or "")
        self.assertEqual(len(wm_class), 2, wm_class)
        self.assertEqual(entry["StartupWMClass"], wm_class[1])
        # The icon the entry names shows what the window shows.
        self.assertEqual(entry["Icon"], APP_ID)
        theme_icon = Image.open(self.root / f"usr/share/icons/hicolor/32x32/apps/{APP_ID}.png")
        self.assertEqual([rgba(p) for p in window.icons()[(32, 32)]], opaque_rgba(theme_icon))

        # Pages and prints; the module is the installed one, loaded on the first print.
        maps = Path(f"/proc/{program.pid}/maps")
        self.assertNotIn(str(self.root / MODULE), maps.read_text())
        window.activate()
        window.click_in(app.TEXT1)
        self.session.type("Maitoa")
        self.session.key("Right")
        window.wait_for(lambda s: app.shows_page(s, 2), "page 2")
        self.session.key("Left")
        window.wait_for(lambda s: app.shows_page(s, 1), "page 1 again")
        window.click_in(app.COMMAND3)
        menu = program.wait_for_window(app.MENU_TITLE)
        menu.activate()
        menu.click_in(app.TULOSTA)
        job = wait_until(lambda: next(iter(self.printing.jobs()), None), "the print job",
                         on_timeout=self.session.failure_note)
        printed = [line.strip() for page in cups.read_pages(self.printing.wait_job(job.id))
                   for line in page]
        self.assertIn("Maitoa", printed)
        # (The kernel shows the paths of a chrooted process as seen from here.)
        self.assertIn(f"{self.root / MODULE}\n", maps.read_text())
        self.assertEqual(mapped_from(planted, program.pid), [])
        self.assertEqual(markers(planted), {})

        # The id the program gives Qt is the desktop file's name.
        if PROBE:
            names = wait_until(lambda: (self.session.tmp / "desktop-file-name").exists()
                               and (self.session.tmp / "desktop-file-name").read_text().split(),
                               "the program to name its desktop file")
            self.assertEqual(names, [APP_ID])


if __name__ == "__main__":
    # Everything this test mounts is in a mount namespace of its own, which
    # ends with it.
    if os.geteuid() == 0 and not os.environ.get("PIKKUMERKKI_PRIVATE_MOUNTS"):
        os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private",
                               sys.executable, "-B", *sys.argv],
                   {**os.environ, "PIKKUMERKKI_PRIVATE_MOUNTS": "1"})
    unittest.main(verbosity=2)
