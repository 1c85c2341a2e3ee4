#!/usr/bin/python3
"""A StatusNotifierWatcher for the tray tests.

Owns org.kde.StatusNotifierWatcher on the session bus, accepts items the way desktop hosts
do, and records every registration. Tests read the record through be.selvaro.test.Watcher:
Registrations() lists every call as (sender, service) in arrival order, including repeats.
Prints "ready" once the name is owned; ends on SIGTERM or end of input.
"""

import os
import sys

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../support"))
import bus_service  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="be.selvaro.test.Watcher">
    <method name="Registrations"><arg type="a(ss)" direction="out"/></method>
  </interface>
</node>
"""

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"


class Watcher:
    def __init__(self, bus):
        self.bus = bus
        self.calls = []  # (sender, service) for every RegisterStatusNotifierItem
        self.items = {}  # "busname/path" -> name watch id

    def item_key(self, sender, service):
        # A path means "this object on the caller's connection"; a name means its usual path.
        if service.startswith("/"):
            return sender, sender + service
        return service, service + "/StatusNotifierItem"

    def register(self, sender, service):
        self.calls.append((sender, service))
        owner, key = self.item_key(sender, service)
        if key in self.items:
            return
        self.items[key] = Gio.bus_watch_name_on_connection(
            self.bus, owner, Gio.BusNameWatcherFlags.NONE, None,
            lambda _c, _n, key=key: self.unregister(key))
        self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (key,)))

    def unregister(self, key):
        watch = self.items.pop(key, None)
        if watch is None:
            return
        Gio.bus_unwatch_name(watch)
        self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (key,)))

    def emit(self, signal_name, args):
        if self.bus.is_closed():  # the bus went away under the test; nobody is left to tell
            return
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, signal_name, args)

    def on_call(self, _bus, sender, _path, interface, method, params, invocation):
        if interface == WATCHER_NAME and method == "RegisterStatusNotifierItem":
            self.register(sender, params.unpack()[0])
            invocation.return_value(None)
        elif interface == WATCHER_NAME and method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        elif method == "Registrations":
            invocation.return_value(GLib.Variant("(a(ss))", (self.calls,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get_property(self, _bus, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", sorted(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    watcher = Watcher(bus_service.bus())
    bus_service.serve(WATCHER_NAME, WATCHER_PATH, WATCHER_XML, watcher.on_call,
                      watcher.on_get_property)


if __name__ == "__main__":
    main()
