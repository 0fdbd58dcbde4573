"""Input methods for the tests of one X session, as a desktop runs them:
IBus and fcitx5, each on a session bus of the tests' own, with a home of its
own, its engines' settings written there first.

InputMethod starts ibus-daemon with no panel, no emoji helper and IBus's
in-memory configuration. Programs started with `env` find it through Qt's
own IBus plugin (QT_IM_MODULE=ibus; Qt 6.4 follows IBUS_ADDRESS_FILE, not
IBUS_ADDRESS). libpinyin learns nothing from what is chosen, so its
candidates come in the same order on every run, and hangul starts in Hangul
mode, not Latin.

Fcitx5 starts fcitx5 with its frontends that need a desktop (XIM, the
panels of KDE and of the tray, Wayland's), the other frameworks' frontends
and its X11 module turned off (that module follows the X focus by display,
and now and then left a new window's input context unfocused for good,
its keys passing fcitx5 by); programs find it through fcitx5's Qt plugin
(QT_IM_MODULE=fcitx) on the session bus. Every engine it is to type with is
in its one group, the keyboard layouts as fcitx5's keyboard engines.

Everything each starts runs in one process group, which stopping ends.
"""

from __future__ import annotations

import re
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

ENGINES = ("libpinyin", "hangul")  # the engines of the page-turn tests


class _Framework(Service):
    """A framework's daemon for one session, on the session's bus."""

    def __init__(self, session: XSession, bus_env: dict[str, str]):
        super().__init__()
        self.session = session
        self._bus_env = bus_env
        self.env: dict[str, str] = {}  # what a program needs to use it
        self._daemon_env: dict[str, str] = {}


class InputMethod(_Framework):
    def __init__(self, session: XSession, bus_env: dict[str, str]):
        super().__init__(session, bus_env)
        self.address_file = Path()
        self.address = ""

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

    def wait_focused(self, program: str = "pikkumerkki", window=None) -> None:
        """Qt's IBus plugin makes its input context before the window shows."""


# fcitx5's engines the tests type with; the first is the one it starts with.
FCITX5_ENGINES = ("keyboard-us", "pinyin", "hangul", "kkc", "m17n_hi_itrans", "unikey",
                  "keyboard-us-intl", "keyboard-fi", "keyboard-de")
# Frontends and addons that need a desktop, speak for other frameworks, or
# follow the X focus on their own (xcb).
_FCITX5_DISABLED = ("xim", "kimpanel", "notificationitem", "wayland", "waylandim",
                    "ibusfrontend", "fcitx4frontend", "clipboard", "xcb")


def _fcitx5_profile(engines: tuple[str, ...]) -> str:
    items = "".join(f"\n[Groups/0/Items/{i}]\nName={name}\nLayout=\n"
                    for i, name in enumerate(engines))
    return (f"[Groups/0]\nName=Tests\nDefault Layout=us\nDefaultIM={engines[0]}\n"
            f"{items}\n[GroupOrder]\n0=Tests\n")


class Fcitx5(_Framework):
    def __init__(self, session: XSession, bus_env: dict[str, str],
                 engines: tuple[str, ...] = FCITX5_ENGINES):
        super().__init__(session, bus_env)
        self._engines = engines

    def _start(self) -> None:
        home = self.session.private_home("fcitx5")
        config = Path(home["XDG_CONFIG_HOME"]) / "fcitx5"
        config.mkdir()
        (config / "profile").write_text(_fcitx5_profile(self._engines))
        # On in every input context from the start, one state for all of them;
        # no tap of Shift switching to the keyboard and back (a desktop's
        # default), which would end a composition the tests make with Shift.
        (config / "config").write_text(
            "[Hotkey]\nEnumerateWithTriggerKeys=False\n[Hotkey/AltTriggerKeys]\n"
            "[Behavior]\nActiveByDefault=True\nShareInputState=All\n"
            "ShowInputMethodInformation=False\n")
        self._daemon_env = {**home, **self._bus_env, "PATH": "/usr/bin:/bin"}
        daemon = self.start_logged(["fcitx5", "--disable=" + ",".join(_FCITX5_DISABLED)],
                                   "fcitx5.log", self._daemon_env)

        def answering() -> bool:
            if daemon.poll() is not None:
                raise XSessionError(f"fcitx5 ended with status {daemon.returncode}")
            return self._remote().stdout.strip() in ("1", "2")

        wait_until(answering, "fcitx5 to answer on the session bus")
        self.env = {"QT_IM_MODULE": "fcitx"}

    def _remote(self, *argv: str) -> subprocess.CompletedProcess:
        return subprocess.run(["fcitx5-remote", *argv], env={**self.session.env,
                                                             **self._daemon_env},
                              capture_output=True, text=True, timeout=30)

    def use(self, engine: str) -> None:
        """Makes the engine the one every input context types with, turned on."""

        def chosen() -> bool:
            # The group's first engine is what fcitx5 calls off: the others on.
            self._remote("-s", engine)
            self._remote("-c" if engine == self._engines[0] else "-o")
            return self._remote("-n").stdout.strip() == engine

        wait_until(chosen, f"fcitx5 to type with {engine}", timeout=30)

    def wait_focused(self, program: str = "pikkumerkki", window=None) -> None:
        """Waits until the program's input context has fcitx5's focus: its
        plugin makes one after the window shows, and tells fcitx5 of the focus
        after the window has it; keys sent before pass fcitx5 by."""
        focused = re.compile(rf"program:{re.escape(program)} .*focus:1$", re.MULTILINE)
        seen = [""]

        def there() -> bool:
            seen[0] = subprocess.run(
                ["dbus-send", "--session", "--dest=org.fcitx.Fcitx5", "--print-reply",
                 "/controller", "org.fcitx.Fcitx.Controller1.DebugInfo"],
                env={**self.session.env, **self._bus_env}, capture_output=True, text=True,
                timeout=30).stdout
            return bool(focused.search(seen[0]))

        wait_until(there, f"fcitx5 to have the focus of {program}'s input context",
                   on_timeout=lambda m: f"{m}; fcitx5 has {seen[0]}")
