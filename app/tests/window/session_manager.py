#!/usr/bin/python3
"""A stand-in for GNOME's session manager on a test's own session bus, enough for a
GtkApplication to register with it and take part in the end of the session.

It owns org.gnome.SessionManager, hands each client that registers an object of its own, and
keeps the inhibitors it is given. On SIGUSR1 it ends the session as gnome-session does: it
sends QueryEndSession to the client of APP_ID, waits until that client has answered
(EndSessionResponse) and no logout inhibitor is left, then sends EndSession.

Every step is printed as one JSON line on stdout, with `ms`, the time on a monotonic clock;
Uninhibit also carries the text of WATCHED_FILE as it is at that moment (null while there is
none), so a test can tell what had been written when the logout was let go.

    session_manager.py APP_ID WATCHED_FILE
"""

import json
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MANAGER_XML = """<node><interface name="org.gnome.SessionManager">
  <method name="RegisterClient">
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="UnregisterClient"><arg type="o" direction="in"/></method>
  <method name="Inhibit">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="Uninhibit"><arg type="u" direction="in"/></method>
  <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>"""

CLIENT_XML = """<node><interface name="org.gnome.SessionManager.ClientPrivate">
  <method name="EndSessionResponse">
    <arg type="b" direction="in"/><arg type="s" direction="in"/>
  </method>
  <signal name="QueryEndSession"><arg type="u"/></signal>
  <signal name="EndSession"><arg type="u"/></signal>
</interface></node>"""

CLIENT_INTERFACE = "org.gnome.SessionManager.ClientPrivate"
INHIBIT_LOGOUT = 1


def report(event, **fields):
    print(json.dumps({"event": event, "ms": time.monotonic() * 1000, **fields}), flush=True)


def watched_text(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except FileNotFoundError:
        return None


class SessionManager:
    def __init__(self, bus, app_id, watched_file):
        self.bus = bus
        self.app_id = app_id
        self.watched_file = watched_file
        self.clients = 0
        self.app_client = None  # (unique bus name, object path) of APP_ID's client
        self.inhibitors = {}  # cookie -> flags
        self.next_cookie = 1
        self.answered = False
        self.ending = False
        self.client_info = Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0]
        bus.register_object("/org/gnome/SessionManager",
                            Gio.DBusNodeInfo.new_for_xml(MANAGER_XML).interfaces[0],
                            self.on_manager_call)

    def on_manager_call(self, _bus, sender, _path, _interface, method, params, invocation):
        args = params.unpack()
        if method == "RegisterClient":
            self.clients += 1
            path = f"/org/gnome/SessionManager/Client{self.clients}"
            self.bus.register_object(path, self.client_info, self.on_client_call)
            if args[0] == self.app_id:
                self.app_client = (sender, path)
            report("RegisterClient", app_id=args[0], path=path)
            invocation.return_value(GLib.Variant("(o)", (path,)))
        elif method == "UnregisterClient":
            report("UnregisterClient", path=args[0])
            invocation.return_value(None)
        elif method == "Inhibit":
            cookie = self.next_cookie
            self.next_cookie += 1
            self.inhibitors[cookie] = args[3]
            report("Inhibit", app_id=args[0], reason=args[2], flags=args[3], cookie=cookie)
            invocation.return_value(GLib.Variant("(u)", (cookie,)))
        elif method == "Uninhibit":
            self.inhibitors.pop(args[0], None)
            report("Uninhibit", cookie=args[0], watched=watched_text(self.watched_file))
            invocation.return_value(None)
        elif method == "IsInhibited":
            held = any(flags & args[0] for flags in self.inhibitors.values())
            invocation.return_value(GLib.Variant("(b)", (held,)))

    def on_client_call(self, _bus, _sender, path, _interface, method, params, invocation):
        is_ok, reason = params.unpack()
        if self.app_client and path == self.app_client[1]:
            self.answered = True
        report("EndSessionResponse", path=path, is_ok=is_ok, reason=reason)
        invocation.return_value(None)

    def emit(self, signal_name):
        sender, path = self.app_client
        self.bus.emit_signal(sender, path, CLIENT_INTERFACE, signal_name,
                             GLib.Variant("(u)", (0,)))
        report(signal_name, path=path)

    def end_session(self):
        if self.ending or not self.app_client:
            report("cannot end", reason="already ending" if self.ending else "no client")
            return GLib.SOURCE_CONTINUE
        self.ending = True
        self.emit("QueryEndSession")
        GLib.timeout_add(5, self.end_when_let_go)
        return GLib.SOURCE_CONTINUE

    def end_when_let_go(self):
        held = any(flags & INHIBIT_LOGOUT for flags in self.inhibitors.values())
        if not self.answered or held:
            return GLib.SOURCE_CONTINUE
        self.emit("EndSession")
        return GLib.SOURCE_REMOVE


def main(app_id, watched_file):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    manager = SessionManager(bus, app_id, watched_file)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, manager.end_session)
    loop = GLib.MainLoop()

    def on_name(_bus, name):
        report("ready", name=name)

    def on_name_lost(_bus, name):
        report("name lost", name=name)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.gnome.SessionManager",
                                   Gio.BusNameOwnerFlags.NONE, on_name, on_name_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
