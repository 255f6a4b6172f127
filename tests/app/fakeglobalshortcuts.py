#!/usr/bin/python3
"""A desktop's global-shortcuts portal backend for the tests.

Serves org.freedesktop.impl.portal.GlobalShortcuts (version 1) under the bus name given as the
first argument, for the real xdg-desktop-portal frontend to relay to. Every call is written as
one line to the log file named by the second argument:

    create SESSION
    bind SESSION ID|DESCRIPTION|TRIGGER ...
    close SESSION

The test presses a key through the control interface: Press(trigger) emits Activated and
Deactivated for the shortcut of the newest open session whose preferred trigger is TRIGGER.
"""

import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
CONTROL = "org.kestrova.test.ShortcutsControl"
PATH = "/org/freedesktop/portal/desktop"


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)

    def write(self, *words):
        self.file.write(" ".join(str(w) for w in words) + "\n")
        self.file.flush()


class Session(dbus.service.Object):
    def __init__(self, backend, path):
        super().__init__(backend.connection, path)
        self.backend = backend
        self.path = path
        self.shortcuts = []  # (id, preferred trigger)

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.backend.log.write("close", self.path)
        self.backend.sessions.pop(self.path, None)
        self.remove_from_connection()


class Backend(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.sessions = {}  # path -> Session, in creation order

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.sessions[str(session_handle)] = Session(self, str(session_handle))
        self.log.write("create", session_handle)
        return dbus.UInt32(0), dbus.Dictionary(
            {"session_handle": dbus.String(session_handle)}, signature="sv")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        session = self.sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        entries = []
        answer = []
        for shortcut_id, props in shortcuts:
            trigger = str(props.get("preferred_trigger", ""))
            description = str(props.get("description", ""))
            session.shortcuts.append((str(shortcut_id), trigger))
            entries.append("%s|%s|%s" % (shortcut_id, description.replace(" ", "_"), trigger))
            answer.append(dbus.Struct((shortcut_id, dbus.Dictionary(
                {"description": description, "trigger_description": trigger},
                signature="sv"))))
        self.log.write("bind", session_handle, *entries)
        return dbus.UInt32(0), dbus.Dictionary(
            {"shortcuts": dbus.Array(answer, signature="(sa{sv})")}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        session = self.sessions.get(str(session_handle))
        found = [] if session is None else session.shortcuts
        answer = [dbus.Struct((i, dbus.Dictionary({"trigger_description": t}, signature="sv")))
                  for i, t in found]
        return dbus.UInt32(0), dbus.Dictionary(
            {"shortcuts": dbus.Array(answer, signature="(sa{sv})")}, signature="sv")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(CONTROL, in_signature="s", out_signature="s")
    def Press(self, trigger):
        for path in reversed(list(self.sessions)):
            for shortcut_id, preferred in self.sessions[path].shortcuts:
                if preferred == trigger:
                    stamp = dbus.UInt64(int(time.monotonic() * 1000))
                    empty = dbus.Dictionary({}, signature="sv")
                    self.Activated(dbus.ObjectPath(path), shortcut_id, stamp, empty)
                    self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp, empty)
                    self.log.write("pressed", path, shortcut_id)
                    return shortcut_id
        raise dbus.exceptions.DBusException("no open session binds " + trigger,
                                            name="org.kestrova.test.NotBound")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, Log(sys.argv[2]))
    name = dbus.service.BusName(sys.argv[1], bus, do_not_queue=True)
    backend.log.write("ready", name.get_name())
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
