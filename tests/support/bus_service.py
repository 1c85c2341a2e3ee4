"""The part every D-Bus test service shares: serve objects under a well-known name on the
session bus, print "ready" once the name is owned, hand each line of standard input to the
service, and end on SIGTERM or at the end of the input.

Services import it after putting this folder on sys.path:

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../support"))
    import bus_service
"""

import signal
import sys

from gi.repository import Gio, GLib


def serve(name, path, xml, on_call, on_get_property=None, on_line=None):
    """Runs until SIGTERM, the end of standard input, or the loss of the name."""
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    for interface in node.interfaces:
        bus.register_object(path, interface, on_call, on_get_property, None)

    def on_input(channel, condition):
        line = channel.readline() if condition & GLib.IO_IN else ""
        if not line:
            loop.quit()
            return GLib.SOURCE_REMOVE
        if on_line is not None:
            on_line(line.strip())
        return GLib.SOURCE_CONTINUE

    def acquired(_bus, _name):
        print("ready", flush=True)
        stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)

    def lost(_bus, _name):
        print(f"{name} lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


def bus():
    """The session bus connection the service runs on (the same one `serve` uses)."""
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)
