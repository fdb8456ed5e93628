#!/usr/bin/python3
# A small GTK 3 drag source for the window test: a 200 x 200 window at X Y (root coordinates)
# that offers the given files as text/uri-list when dragged (the test drives the pointer with
# xdotool). Prints "ready" once shown, "begun" once GTK began the drag, "accepted" once a window
# under the pointer takes the files, "sent N" when the files were handed over, and ends when the
# drag ends or after 300 seconds.
#   drag_source.py X Y FILE...
import pathlib
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y = int(sys.argv[1]), int(sys.argv[2])
uris = [pathlib.Path(p).resolve().as_uri() for p in sys.argv[3:]]

window = Gtk.Window(title="drag source")
window.set_decorated(False)
window.set_default_size(200, 200)
window.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def on_get(_widget, _context, data, _info, _time):
    data.set_uris(uris)
    print("sent", len(uris), flush=True)


def on_begin(_widget, context):
    print("begun", flush=True)

    # The target's answer to the pointer over it: a copy it would take.
    def accepted():
        if context.get_selected_action() & Gdk.DragAction.COPY:
            print("accepted", flush=True)
            return False
        return True

    GLib.timeout_add(20, accepted)


def on_end(*_args):
    GLib.timeout_add(200, Gtk.main_quit)


box.connect("drag-begin", on_begin)
box.connect("drag-data-get", on_get)
box.connect("drag-end", on_end)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.connect("destroy", Gtk.main_quit)
GLib.timeout_add_seconds(300, Gtk.main_quit)
window.show_all()
Gtk.main()
