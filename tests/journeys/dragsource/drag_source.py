#!/usr/bin/python3
# A file manager's drag, for the journeys: a small GTK window of a process of its own that
# offers the files named on its command line as text/uri-list, as file managers do. The journey
# presses it and moves the pointer through XTest, so the drag reaches the program under test
# through the X server's drag protocol.
#
#   drag_source.py PLACE-FILE X Y PATH...
#
# Shows itself at (X, Y), then writes "x y" (its middle, in screen pixels) to PLACE-FILE once it
# is mapped; after the drag it writes "dropped ACTION" to PLACE-FILE.result and ends.
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def write_whole(path, text):
    with open(path + ".part", "w") as out:
        out.write(text)
    os.replace(path + ".part", path)


def main():
    if len(sys.argv) < 5:
        return 2
    place, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    uris = [GLib.filename_to_uri(os.path.abspath(p), None) for p in sys.argv[4:]]

    window = Gtk.Window(title="Drag source")
    window.set_default_size(140, 90)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="Drag me"))
    window.add(box)
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(0)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
    box.drag_source_set_target_list(targets)

    def data_get(_widget, _context, data, _info, _time):
        data.set_uris(uris)

    outcome = {"told": False}

    def tell(action):
        if outcome["told"]:
            return
        outcome["told"] = True
        write_whole(place + ".result", "dropped " + action + "\n")
        GLib.timeout_add(100, Gtk.main_quit)

    def drag_end(_widget, context):
        chosen = context.get_selected_action()
        names = {Gdk.DragAction.COPY: "copy", Gdk.DragAction.MOVE: "move", Gdk.DragAction.LINK: "link"}
        name = names.get(chosen, "ignore")
        # A refusal may come as a failure just after the end: it wins.
        GLib.timeout_add(200, lambda: tell(name))

    def drag_failed(_widget, _context, _result):
        tell("ignore")
        return True

    box.connect("drag-data-get", data_get)
    box.connect("drag-end", drag_end)
    box.connect("drag-failed", drag_failed)
    window.connect("destroy", Gtk.main_quit)

    def tell_place():
        gdk_window = box.get_window()
        if gdk_window is None:
            return True
        _, ox, oy = gdk_window.get_origin()
        allocation = box.get_allocation()
        write_whole(place, "%d %d\n" % (ox + allocation.width // 2, oy + allocation.height // 2))
        return False

    window.show_all()
    # The window manager frames and places the window a moment after it is shown.
    GLib.timeout_add(400, tell_place)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
