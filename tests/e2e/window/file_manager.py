#!/usr/bin/python3
"""A file manager on the session bus for the downloads-folder tests.

Owns org.freedesktop.FileManager1 and serves its interface at /org/freedesktop/FileManager1, as
desktop file managers do. Every call prints one line "<method> <json of the uris> <startup id>";
a call of Barrier (the test's own method, without arguments) prints "barrier": it comes after
everything the same caller sent before.
Prints "ready" once the name is owned; ends on SIGTERM or end of input.
"""

import json
import os
import sys

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../support"))
import bus_service  # noqa: E402

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"

XML = f"""
<node>
  <interface name="{NAME}">
    <method name="ShowFolders">
      <arg name="URIs" type="as" direction="in"/><arg name="StartupId" type="s" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg name="URIs" type="as" direction="in"/><arg name="StartupId" type="s" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg name="URIs" type="as" direction="in"/><arg name="StartupId" type="s" direction="in"/>
    </method>
    <method name="Barrier"/>
  </interface>
</node>
"""


def on_call(_bus, _sender, _path, _interface, method, params, invocation):
    if method == "Barrier":
        print("barrier", flush=True)
        invocation.return_value(None)
        return
    uris, startup = params.unpack()
    print(f"{method} {json.dumps(uris)} {startup}", flush=True)
    invocation.return_value(None)


bus_service.serve(NAME, PATH, XML, on_call)
