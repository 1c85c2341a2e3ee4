#!/usr/bin/python3
"""A desktop settings portal for the window command tests.

Owns org.freedesktop.portal.Desktop on the session bus and serves org.freedesktop.portal.Settings
at /org/freedesktop/portal/desktop with one setting, org.freedesktop.appearance color-scheme.

    settings_portal.py [--version 1|2] [--scheme N | --no-scheme]

Version 2 answers ReadOne and Read; version 1 has no ReadOne and wraps Read's value in one more
variant, as portals before ReadOne did. --no-scheme serves a portal that does not know the
setting. Each line "N" on standard input sets color-scheme to N and emits SettingChanged, then
prints "changed N"; every Read or ReadOne answered prints "answered <method>". Prints "ready"
once the name is owned; ends on SIGTERM or end of input.
"""

import argparse
import os
import sys

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../support"))
import bus_service  # noqa: E402

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"

XML = f"""
<node>
  <interface name="{INTERFACE}">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{{sa{{sv}}}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


class Portal:
    def __init__(self, bus, version, scheme):
        self.bus = bus
        self.version = version
        self.scheme = scheme  # None: the setting is unknown

    def on_call(self, _bus, _sender, _path, _interface, method, params, invocation):
        if method in ("Read", "ReadOne"):
            self.read(method, *params.unpack(), invocation)
            print(f"answered {method}", flush=True)
        elif method == "ReadAll":
            settings = {} if self.scheme is None else {
                NAMESPACE: {KEY: GLib.Variant("u", self.scheme)}}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (settings,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def read(self, method, namespace, key, invocation):
        if method == "ReadOne" and self.version < 2:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod",
                                         "No such method ReadOne")
        elif namespace != NAMESPACE or key != KEY or self.scheme is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
        else:
            value = GLib.Variant("u", self.scheme)
            if method == "Read" and self.version < 2:
                value = GLib.Variant("v", value)
            invocation.return_value(GLib.Variant("(v)", (value,)))

    def on_get_property(self, _bus, _sender, _path, _interface, name):
        return GLib.Variant("u", self.version) if name == "version" else None

    def change(self, scheme):
        self.scheme = scheme
        self.bus.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                             GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", scheme))))
        self.bus.flush_sync(None)
        print(f"changed {scheme}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", type=int, default=2)
    parser.add_argument("--scheme", type=int, default=0)
    parser.add_argument("--no-scheme", action="store_true")
    args = parser.parse_args()
    portal = Portal(bus_service.bus(), args.version, None if args.no_scheme else args.scheme)
    bus_service.serve(NAME, PATH, XML, portal.on_call, portal.on_get_property,
                      lambda line: portal.change(int(line)))


if __name__ == "__main__":
    main()
