#!/usr/bin/python3
"""What the open folder chooser of one process shows, read through the accessibility tree
(the AT-SPI bus named by AT_SPI_BUS_ADDRESS), as one JSON line: its title, the name of the
folder it is in (the path bar's pressed button; null until it has one) and the names in its
file list, in the list's order. {} while the process shows no chooser.

    chooser_rows.py PID
    -> {"title": "Choose ...", "folder": "share", "rows": [".local", "Steam"]}
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def descendants(node):
    yield node
    for k in range(node.get_child_count()):
        child = node.get_child_at_index(k)
        if child is not None:
            yield from descendants(child)


def row_name(cell):
    # A name cell holds the icon's cell and the name's.
    names = [cell.get_child_at_index(k).get_name() for k in range(cell.get_child_count())]
    return next((name for name in [cell.get_name(), *names] if name), "")


def chooser_of(pid):
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        if app is None or app.get_process_id() != pid:
            continue
        for w in range(app.get_child_count()):
            window = app.get_child_at_index(w)
            if window is not None and window.get_role() == Atspi.Role.FILE_CHOOSER:
                return window
    return None


def main():
    chooser = chooser_of(int(sys.argv[1]))
    if chooser is None:
        print("{}")
        return
    files = next((node for node in descendants(chooser)
                  if node.get_role() == Atspi.Role.TABLE and node.get_name() == "Files"), None)
    pressed = next((node for node in descendants(chooser)
                    if node.get_role() == Atspi.Role.TOGGLE_BUTTON
                    and node.get_state_set().contains(Atspi.StateType.CHECKED)), None)
    rows = []
    if files is not None:
        rows = [row_name(Atspi.Table.get_accessible_at(files, row, 0))
                for row in range(Atspi.Table.get_n_rows(files))]
    print(json.dumps({"title": chooser.get_name(),
                      "folder": pressed.get_name() if pressed is not None else None,
                      "rows": rows}))


if __name__ == "__main__":
    main()
