"""A desktop's settings portal, as far as a caret needs it: it owns
org.freedesktop.portal.Desktop on the bus given and answers Settings.Read
for org.gnome.desktop.interface cursor-blink-timeout with the seconds given.

    desktopportal.py BUS_ADDRESS SECONDS

Writes "ready" on a line once it owns its name; a line "SECONDS" on its
input changes the setting and announces it (SettingChanged), as a desktop
does when the user changes it; a line that is no number is announced as a
string."""

from __future__ import annotations

import sys
import threading

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read">
    <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <signal name="SettingChanged">
    <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
  </signal>
</interface></node>"""
GROUP, KEY = "org.gnome.desktop.interface", "cursor-blink-timeout"
PATH = "/org/freedesktop/portal/desktop"


def main() -> int:
    address, seconds = sys.argv[1], int(sys.argv[2])
    state = {"seconds": seconds}
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def called(_connection, _sender, _path, _interface, method, parameters, invocation):
        group, key = parameters.unpack()
        if method == "Read" and (group, key) == (GROUP, KEY):
            # As the portal does: the value in a variant of its own.
            value = GLib.Variant("v", GLib.Variant("i", state["seconds"]))
            invocation.return_value(GLib.Variant.new_tuple(value))
        else:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")

    connection.register_object(PATH, node.interfaces[0], called, None, None)
    loop = GLib.MainLoop()

    def owned(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop",
                                   Gio.BusNameOwnerFlags.NONE, owned, lambda *_: loop.quit())

    def change(line: str) -> bool:
        # A number as the desktop sends it; anything else as a string, as a
        # broken desktop might.
        try:
            value = GLib.Variant("i", int(line))
        except ValueError:
            value = GLib.Variant("s", line)
        state["seconds"] = value.unpack() if value.get_type_string() == "i" else state["seconds"]
        connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                               GLib.Variant("(ssv)", (GROUP, KEY, value)))
        return False

    def read_input() -> None:
        for line in sys.stdin:
            GLib.idle_add(change, line.strip())
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_input, daemon=True).start()
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
