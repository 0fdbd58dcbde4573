"""The fonts a test session draws with: a fontconfig of the session's own.

Which fonts a machine has installed changes the default font, the metrics
of every fallback and the window managers' title bars. A session therefore
names its fonts itself (FONTCONFIG_FILE) and sees no other:

- "dejavu": DejaVu alone, as fonts-dejavu-core installs it. The layouts are
  made for it; the build measures the maker's notice with it; every test
  draws with it unless it says otherwise.
- "desktop": the fonts most Debian desktops have (Noto with its CJK and
  colour emoji, URW's PostScript set, Droid's fallback, DejaVu), with their
  packages' own rules as Debian turns them on: the program as its users see it.

Each process keeps fontconfig's cache in its own XDG_CACHE_HOME, as it
would in a desktop session.
"""

from __future__ import annotations

from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
# The build's fontconfigs, with which it measures and ctest runs the tests.
CONFIGS = SOURCE / "cmake" / "fontconfig"
RULES = CONFIGS / "rules.conf"
TEMPLATES = {"dejavu": CONFIGS / "dejavu.conf.in", "desktop": CONFIGS / "desktop.conf.in"}
# The Debian packages each set is made of, for a test to say what it lacks.
PACKAGES = {
    "dejavu": ("fonts-dejavu-core",),
    "desktop": ("fonts-dejavu-core", "fonts-noto-core", "fonts-noto-cjk",
                "fonts-noto-color-emoji", "fonts-urw-base35", "fonts-droid-fallback"),
}
# A file of each package, to tell whether it is installed.
_PACKAGE_FILES = {
    "fonts-dejavu-core": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "fonts-noto-core": "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "fonts-noto-cjk": "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "fonts-noto-color-emoji": "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "fonts-urw-base35": "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "fonts-droid-fallback": "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
}


def missing_packages(fonts: str) -> list[str]:
    """The packages of the set that are not installed."""
    return [p for p in PACKAGES[fonts] if not Path(_PACKAGE_FILES[p]).exists()]


def pin(folder: Path, fonts: str = "dejavu") -> dict[str, str]:
    """Writes a fontconfig naming that set of fonts into folder (readable by
    every user: a compositor may run as another) and returns the environment
    that makes a program use it and nothing else."""
    folder.mkdir(parents=True, exist_ok=True)
    folder.chmod(0o755)
    # The rules beside the configuration, not in the source tree: a program
    # may run where only the session's folder is seen (in a chroot, say).
    rules = folder / RULES.name
    rules.write_text(RULES.read_text())
    rules.chmod(0o644)
    config = folder / f"{fonts}.conf"
    cache = '<cachedir prefix="xdg">fontconfig</cachedir>'
    config.write_text(TEMPLATES[fonts].read_text().replace("@FONTCONFIG_CACHEDIR@", cache)
                      .replace("@FONTCONFIG_RULES@", str(rules)))
    config.chmod(0o644)
    return {"FONTCONFIG_FILE": str(config)}


# What a machine's own fontconfig settings are called, kept from the programs.
FOREIGN_ENVIRONMENT = r"FONTCONFIG_.*|FC_.*"

