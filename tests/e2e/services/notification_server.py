#!/usr/bin/python3
"""A desktop notification server for the services tests.

Owns org.freedesktop.Notifications on the session bus and serves the interface of the
freedesktop notification specification at /org/freedesktop/Notifications.

    notification_server.py [--markup | --broken-capabilities]

GetCapabilities answers "body" (and "body-markup" with --markup), or fails with
--broken-capabilities, and prints "capabilities".
Every Notify prints one line "notify <json>" with app, icon, summary, body and the hints as
plain values. Prints "ready" once the name is owned; ends on SIGTERM or end of input.
"""

import argparse
import json
import os
import sys

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../support"))
import bus_service  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

XML = f"""
<node>
  <interface name="{NAME}">
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{{sv}}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
  </interface>
</node>
"""


class Server:
    def __init__(self, markup, broken):
        self.capabilities = ["body", "body-markup"] if markup else ["body"]
        self.broken = broken
        self.last_id = 0

    def on_call(self, _bus, _sender, _path, _interface, method, params, invocation):
        if method == "GetCapabilities":
            print("capabilities", flush=True)
            if self.broken:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "broken")
            else:
                invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "Notify":
            app, _replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            self.last_id += 1
            record = {"app": app, "icon": icon, "summary": summary, "body": body,
                      "actions": actions, "hints": hints, "timeout": timeout}
            print("notify " + json.dumps(record, ensure_ascii=False), flush=True)
            invocation.return_value(GLib.Variant("(u)", (self.last_id,)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "Selvaro", "1", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--markup", action="store_true")
    parser.add_argument("--broken-capabilities", action="store_true")
    args = parser.parse_args()
    server = Server(args.markup, args.broken_capabilities)
    bus_service.serve(NAME, PATH, XML, server.on_call)


if __name__ == "__main__":
    main()
