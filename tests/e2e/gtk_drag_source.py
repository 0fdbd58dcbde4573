"""gtk_drag_source.py TEXT: a GTK 3 window from which TEXT is dragged, as
from any GTK program. Writes "ready" once shown, "asked" each time a program
asks for the dragged text, and "ended ACTION" (copy, or none when the drop
failed) when the drag is over."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line: str) -> None:
    print(line, flush=True)


def main() -> None:
    text = sys.argv[1]
    window = Gtk.Window(title="gtk_drag_source")
    window.set_default_size(200, 100)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label=text))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_text_targets()

    def data_get(_widget, _context, data, _info, _time):
        say("asked")
        data.set_text(text, -1)

    outcome = {"failed": False}

    def failed(_widget, _context, _result):
        outcome["failed"] = True
        return True

    def ended(_widget, _context):
        say("ended none" if outcome["failed"] else "ended copy")

    box.connect("drag-data-get", data_get)
    box.connect("drag-failed", failed)
    box.connect("drag-end", ended)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.idle_add(lambda: say("ready") and False)
    Gtk.main()


if __name__ == "__main__":
    main()
