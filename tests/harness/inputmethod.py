"""An input method for the tests of one X session: IBus, as a desktop runs
it, with a Chinese engine (ibus-libpinyin) and a Korean one (ibus-hangul).

InputMethod starts ibus-daemon on a session bus of the tests' own, with a
home of its own (the daemon writes the address of its own bus there, and the
engines their settings), no panel and no emoji helper, and IBus's in-memory
configuration. Programs started with `env` find it through Qt's own IBus
plugin (QT_IM_MODULE=ibus; Qt 6.4 follows IBUS_ADDRESS_FILE, not
IBUS_ADDRESS). The engines read their settings from a file written first:
libpinyin learns nothing from what is chosen, so its candidates come in the
same order on every run, and hangul starts in Hangul mode, not Latin.

Everything it starts runs in one process group, which stopping ends.
"""

from __future__ import annotations

import subprocess
from pathlib import Path

from .processes import Service, XSessionError, wait_until
from .xsession import XSession

# GSettings, in the keyfile form GLib reads with GSETTINGS_BACKEND=keyfile.
_ENGINE_SETTINGS = """[com/github/libpinyin/ibus-libpinyin/libpinyin]
dynamic-adjust=false
emoji-candidate=false
english-candidate=false
suggestion-candidate=false
enable-cloud-input=false

[org/freedesktop/ibus/engine/hangul]
initial-input-mode='hangul'
"""

ENGINES = ("libpinyin", "hangul")


class InputMethod(Service):
    def __init__(self, session: XSession, bus_env: dict[str, str]):
        super().__init__()
        self.session = session
        self._bus_env = bus_env
        self.address_file = Path()
        self.address = ""
        self.env: dict[str, str] = {}  # what a program needs to use it
        self._daemon_env: dict[str, str] = {}

    def _start(self) -> None:
        home = self.session.private_home("ibus")
        config = Path(home["XDG_CONFIG_HOME"])
        settings = config / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        (settings / "keyfile").write_text(_ENGINE_SETTINGS)
        # The engines are programs of the system: a PATH of its folders only.
        self._daemon_env = {**home, **self._bus_env, "GSETTINGS_BACKEND": "keyfile",
                            "PATH": "/usr/bin:/bin"}
        daemon = self.start_logged(
            ["ibus-daemon", "--panel=disable", "--emoji-extension=disable",
             "--config=/usr/libexec/ibus-memconf"], "ibus-daemon.log", self._daemon_env)

        def written() -> Path | None:
            if daemon.poll() is not None:
                raise XSessionError(f"ibus-daemon ended with status {daemon.returncode}")
            files = list((config / "ibus" / "bus").glob("*"))
            return files[0] if files and "IBUS_ADDRESS=" in files[0].read_text() else None

        self.address_file = wait_until(written, "ibus-daemon to write its address")
        self.address = next(line.split("=", 1)[1]
                            for line in self.address_file.read_text().splitlines()
                            if line.startswith("IBUS_ADDRESS="))
        self.env = {"QT_IM_MODULE": "ibus", "IBUS_ADDRESS_FILE": str(self.address_file)}

    def use(self, engine: str) -> None:
        """Makes the engine the one every input context types with."""
        env = {**self.session.env, **self._daemon_env, "IBUS_ADDRESS": self.address}

        def chosen() -> bool:
            # The first choice of an engine starts it, and may time out meanwhile.
            subprocess.run(["ibus", "engine", engine], env=env, capture_output=True, timeout=30)
            shown = subprocess.run(["ibus", "engine"], env=env, capture_output=True, text=True,
                                   timeout=30)
            return shown.stdout.strip() == engine

        wait_until(chosen, f"IBus to type with {engine}", timeout=30)
