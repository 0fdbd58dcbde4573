"""A private D-Bus session bus for one session of the tests.

SessionBus(session) starts dbus-daemon on a socket in the session's
temporary folder; env is what a program needs to find it, as on a desktop.
It serves only this test: it starts no service behind its back (no service
folders), and the programs that connect may own any name. Like a desktop's
session bus it lets in its own user only, unless other_users is set: then it
lets in anyone, as a bus a user has opened up would, so that a test can
show what a program does with a call from another user.
"""

from __future__ import annotations

import os
from pathlib import Path

from .processes import Service, XSessionError, read_announcement

_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>{other_users}
  </policy>
</busconfig>
"""
_OTHER_USERS = '\n    <allow user="*"/>'


class SessionBus(Service):
    """dbus-daemon for one X or Wayland session; address and env once started."""

    def __init__(self, session, other_users: bool = False):
        super().__init__()
        self.session = session
        self._other_users = other_users
        self.pid = 0
        self.address = ""
        self.env: dict[str, str] = {}

    def _start(self) -> None:
        folder = Path(self.session.tmp) / f"session-bus-{os.urandom(4).hex()}"
        folder.mkdir(mode=0o711 if self._other_users else 0o700)
        config = folder / "bus.conf"
        config.write_text(_CONFIG.format(
            folder=folder, other_users=_OTHER_USERS if self._other_users else ""))
        read_end, write_end = os.pipe()
        try:
            bus = self.start_logged(
                ["dbus-daemon", f"--config-file={config}", "--nofork",
                 f"--print-address={write_end}"], f"{folder.name}.log", pass_fds=[write_end])
        finally:
            os.close(write_end)
        self.pid = bus.pid
        self.address = read_announcement(
            read_end, silent=lambda: "dbus-daemon named no address",
            ended=lambda: f"dbus-daemon ended ({bus.poll()})")
        if not self.address:
            raise XSessionError("dbus-daemon named an empty address")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}
