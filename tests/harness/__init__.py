"""The test harness: the sessions the tests run the program in (X servers
with window managers, Wayland compositors, session buses, screen readers,
input methods, print services) and what they read of it. Found through the
test runner's PYTHONPATH, which names the tests folder.

The harness needs Debian's own Python, whose packages (PIL, the GObject
bindings) the test packages install: a test started by another Python (a
developer's own, first on PATH) starts again under Debian's."""

import importlib.util
import os
import sys

DEBIAN_PYTHON = "/usr/bin/python3"

if importlib.util.find_spec("PIL") is None and sys.executable != DEBIAN_PYTHON \
        and os.path.exists(DEBIAN_PYTHON) and sys.argv[0]:
    os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, *sys.orig_argv[1:]])
