"""A folder of planted code: the libraries and the Qt platform plugin the
program loads, under the names it loads them by, each a working copy of the
real one that also loads a marker library of its own (tests/desktop/
planted_marker.cpp). A planted file that is ever loaded leaves a marker
file beside its marker library; a program that loads nothing from the folder
leaves none, and maps none of its files.
"""

from __future__ import annotations

import re
import shutil
import subprocess
from pathlib import Path

MULTIARCH = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True,
                           check=True).stdout.strip()
QT_PLUGINS = Path(f"/usr/lib/{MULTIARCH}/qt6/plugins")


def system_library(soname: str) -> Path:
    """Where the dynamic linker's cache finds a library."""
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True,
                             check=True).stdout
    found = re.search(rf"^\s*{re.escape(soname)} \([^)]*\) => (\S+)$", listing, re.M)
    if not found:
        raise AssertionError(f"ldconfig knows no {soname}")
    return Path(found.group(1))


def plant(folder: Path, marker: Path, print_module: Path,
          runpath: Path | None = None) -> list[Path]:
    """Fills the folder; returns the planted copies. runpath: where the
    program that is to load them sees the folder, if not at its own path
    (from inside a chroot, say)."""
    copies = {
        "libQt6Core.so.6": system_library("libQt6Core.so.6"),
        "libcups.so.2": system_library("libcups.so.2"),
        "libpikkumerkki-print.so": print_module,
        "platforms/libqxcb.so": QT_PLUGINS / "platforms/libqxcb.so",
    }
    planted = []
    for name, real in copies.items():
        copy = folder / name
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(real, copy)
        # Each copy's marker lies in the folder itself, found by an absolute
        # RUNPATH. (patchelf 0.14 mixes up the two changes made in one call.)
        own_marker = folder / f"libplanted-{copy.name.split('.')[0]}.so"
        shutil.copyfile(marker, own_marker)
        for change in (["--add-needed", own_marker.name],
                       ["--set-rpath", str(runpath or folder.resolve())]):
            subprocess.run(["patchelf", *change, str(copy)], check=True, capture_output=True)
        planted.append(copy)
    return planted


def markers(folder: Path) -> dict[str, str]:
    """The markers left in the folder: {marker library: the ids that loaded it}."""
    return {str(path.relative_to(folder)): path.read_text().strip()
            for path in sorted(folder.rglob("*.loaded"))}


def mapped_from(folder: Path, pid: int) -> list[str]:
    """The files of the folder that the process maps."""
    prefix = str(folder.resolve()) + "/"
    maps = Path(f"/proc/{pid}/maps").read_text().splitlines()
    return sorted({line.split(None, 5)[5] for line in maps
                   if len(line.split(None, 5)) == 6 and line.split(None, 5)[5].startswith(prefix)})
