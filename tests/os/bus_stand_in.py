#!/usr/bin/env python3
"""Stand-ins on a private system bus, for the real-time daemon's integration test.

Usage:
  bus_stand_in.py grant       polkit's authority, answering every check: authorised
  bus_stand_in.py refuse      polkit's authority, answering every check: not authorised
  bus_stand_in.py hang        a real-time daemon that takes every call and never answers
Prints "ready" once it owns its name, and each check it answers.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib


class Authority(dbus.service.Object):
    def __init__(self, bus, granted):
        super().__init__(bus, "/org/freedesktop/PolicyKit1/Authority")
        self.granted = granted

    @dbus.service.method("org.freedesktop.PolicyKit1.Authority", in_signature="(sa{sv})sa{ss}us",
                         out_signature="(bba{ss})")
    def CheckAuthorization(self, subject, action, details, flags, cancellation):
        print("%s: %s" % ("granted" if self.granted else "refused", action), flush=True)
        return (self.granted, False, {})


class HungDaemon(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/RealtimeKit1")

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def Get(self, interface, name, reply, error):
        print("asked for %s, not answering" % name, flush=True)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    if mode in ("grant", "refuse"):
        name = dbus.service.BusName("org.freedesktop.PolicyKit1", bus)
        service = Authority(bus, mode == "grant")
    elif mode == "hang":
        name = dbus.service.BusName("org.freedesktop.RealtimeKit1", bus)
        service = HungDaemon(bus)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
