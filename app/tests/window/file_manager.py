#!/usr/bin/python3
"""A stand-in for the desktop's file manager, or for the desktop portal, on a test's own
session bus: enough to see what Saydeck asks it to show.

    file_manager.py file-manager   owns org.freedesktop.FileManager1 and answers ShowItems
    file_manager.py portal         owns org.freedesktop.portal.Desktop and answers
                                   OpenURI.OpenDirectory, naming the file its descriptor opens

Every call is printed as one JSON line on stdout, after a first line {"event": "ready"}.
"""

import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

FILE_MANAGER_XML = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowFolders">
    <arg type="as" direction="in"/><arg type="s" direction="in"/>
  </method>
  <method name="ShowItems">
    <arg type="as" direction="in"/><arg type="s" direction="in"/>
  </method>
  <method name="ShowItemProperties">
    <arg type="as" direction="in"/><arg type="s" direction="in"/>
  </method>
</interface></node>"""

PORTAL_XML = """<node><interface name="org.freedesktop.portal.OpenURI">
  <method name="OpenURI">
    <arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="OpenFile">
    <arg type="s" direction="in"/><arg type="h" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="OpenDirectory">
    <arg type="s" direction="in"/><arg type="h" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <property name="version" type="u" access="read"/>
</interface></node>"""

SERVICES = {
    "file-manager": ("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                     FILE_MANAGER_XML),
    "portal": ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", PORTAL_XML),
}


def report(event, **fields):
    print(json.dumps({"event": event, **fields}), flush=True)


def on_call(_bus, _sender, _path, _interface, method, params, invocation):
    if method == "OpenDirectory":
        parent, index, options = params.unpack()
        fds = invocation.get_message().get_unix_fd_list()
        fd = fds.get(index)
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        finally:
            os.close(fd)
        report(method, parent=parent, path=target, options=options)
        invocation.return_value(
            GLib.Variant("(o)", ("/org/freedesktop/portal/desktop/request/1_1/t",)))
        return
    items, startup_id = params.unpack()[:2]
    report(method, items=items, startup_id=startup_id)
    invocation.return_value(None)


def on_get_property(_bus, _sender, _path, _interface, _name):
    return GLib.Variant("u", 4)


def main(mode):
    name, path, xml = SERVICES[mode]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(path, Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], on_call,
                        on_get_property, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE,
                                   lambda _bus, owned: report("ready", name=owned),
                                   lambda _bus, lost: loop.quit())
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
