"""Where the tests find what the build made: the program, its print module,
the tests' own helper programs and libraries.

ctest names each in the test's environment; run by hand, a test finds them
in the build folder the test command makes, build/ beside the source (or
PIKKUMERKKI_BUILD_DIR).
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("PIKKUMERKKI_BUILD_DIR") or SOURCE / "build").resolve()


def built(variable: str, path: str) -> Path:
    """What the environment variable names, else path in the build folder."""
    return Path(os.environ.get(variable) or BUILD / path).resolve()


def sanitized(program: Path) -> bool:
    """The program was built with AddressSanitizer (the sanitizer tree's)."""
    dynamic = subprocess.run(["readelf", "-d", str(program)], capture_output=True, text=True)
    return "libasan" in dynamic.stdout
