#!/usr/bin/python3
"""Another X client on the test display, steered line by line through standard input.

Drag and drop as a file manager does it, over XDND (version 5), toward one window:

    enter XID uris URI...
                       own XdndSelection with these URIs (text/uri-list) and send XdndEnter;
                       prints "entered"
    enter XID text WORD...
                       the same with a text (the words joined by spaces) in text/plain
    position X Y       send XdndPosition at (X, Y) within the window, wait for its XdndStatus;
                       prints "status accept" or "status reject"
    drop               send XdndDrop, wait for XdndFinished; prints "finished accepted" or
                       "finished rejected"
    leave              send XdndLeave; prints "left"

The user's mouse, through the XTest extension (coordinates within the XID's window):

    press XID X Y      move the pointer to (X, Y) and press the primary button; prints "pressed"
    move X Y           move the pointer to (X, Y); prints "moved"
    release            release the primary button; prints "released"

Selection requests for the dragged data are answered whenever they come; each one answered
prints "served".

The desktop's settings, as a settings daemon publishes them (XSETTINGS):

    scale N            own the XSETTINGS selection of screen 0 (the first time) and publish
                       Gdk/WindowScalingFactor = N; prints "scale N"

Prints "ready" at start; ends at the end of its input.
"""

import os
import select
import struct
import sys

from Xlib import X, Xatom, display
from Xlib.ext import xtest
from Xlib.protocol import event

XDND_VERSION = 5


class Peer:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.window = self.root.create_window(
            0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
        self.target = None
        self.offered = {}  # the dragged data by type name
        self.settings_serial = 0
        self.settings_owned = False

    def atom(self, name):
        return self.d.intern_atom(name)

    def now(self):
        """A server timestamp: the time of a property change of our own."""
        self.window.change_property(self.atom("SELVARO_TIME"), Xatom.STRING, 8, b"t")
        self.d.flush()
        while True:
            e = self.d.next_event()
            if e.type == X.PropertyNotify and e.window == self.window:
                return e.time
            # Anything else came before our next message, so it answers none of ours.
            self.handle(e)

    def send(self, name, data):
        message = event.ClientMessage(
            window=self.target, client_type=self.atom(name), data=(32, data))
        self.target.send_event(message, event_mask=0)
        self.d.flush()

    def handle(self, e):
        """Answers selection requests; hands back anything else."""
        if e.type == X.SelectionRequest:
            self.serve(e)
            return None
        return e

    def serve(self, e):
        prop = e.property or e.target
        names = {self.atom(name): name for name in self.offered}
        if e.target in names:
            e.requestor.change_property(prop, e.target, 8, self.offered[names[e.target]])
        elif e.target == self.atom("TARGETS"):
            e.requestor.change_property(
                prop, Xatom.ATOM, 32, [self.atom("TARGETS")] + list(names))
        else:
            prop = X.NONE
        notify = event.SelectionNotify(
            time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
            property=prop)
        e.requestor.send_event(notify, event_mask=0)
        self.d.flush()
        say("served")

    def wait_for_message(self, name):
        wanted = self.atom(name)
        while True:
            e = self.handle(self.d.next_event())
            if e is not None and e.type == X.ClientMessage and e.client_type == wanted:
                return e.data[1]

    def idle(self):
        """Serves what the display sends while no command runs."""
        while self.d.pending_events():
            self.handle(self.d.next_event())

    def enter(self, xid, kind, items):
        self.target = self.d.create_resource_object("window", int(xid))
        if kind == "uris":
            self.offered = {"text/uri-list": "".join(uri + "\r\n" for uri in items).encode()}
        else:
            text = " ".join(items).encode()
            self.offered = {"text/plain;charset=utf-8": text, "UTF8_STRING": text}
        self.window.set_selection_owner(self.atom("XdndSelection"), self.now())
        types = [self.atom(name) for name in self.offered] + [0, 0]
        self.send("XdndEnter", [self.window.id, XDND_VERSION << 24] + types[:3])
        say("entered")

    def position(self, x, y):
        at = self.root.translate_coords(self.target, int(x), int(y))
        self.send("XdndPosition", [self.window.id, 0, (at.x << 16) | at.y, self.now(),
                                   self.atom("XdndActionCopy")])
        status = self.wait_for_message("XdndStatus")
        say("status " + ("accept" if status[1] & 1 else "reject"))

    def drop(self):
        self.send("XdndDrop", [self.window.id, 0, self.now(), 0, 0])
        finished = self.wait_for_message("XdndFinished")
        say("finished " + ("accepted" if finished[1] & 1 else "rejected"))

    def leave(self):
        self.send("XdndLeave", [self.window.id, 0, 0, 0, 0])
        say("left")

    def press(self, xid, x, y):
        self.target = self.d.create_resource_object("window", int(xid))
        self.move(x, y, quiet=True)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        self.d.sync()
        say("pressed")

    def move(self, x, y, quiet=False):
        at = self.root.translate_coords(self.target, int(x), int(y))
        xtest.fake_input(self.d, X.MotionNotify, x=at.x, y=at.y)
        self.d.sync()
        if not quiet:
            say("moved")

    def release(self):
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()
        say("released")

    def scale(self, factor):
        name = b"Gdk/WindowScalingFactor"
        self.settings_serial += 1
        record = struct.pack("<BxH", 0, len(name)) + name + b"\0" * (-len(name) % 4)
        record += struct.pack("<Ii", self.settings_serial, int(factor))
        blob = struct.pack("<BxxxII", 0, self.settings_serial, 1) + record
        settings = self.atom("_XSETTINGS_SETTINGS")
        self.window.change_property(settings, settings, 8, blob)
        if not self.settings_owned:
            selection = self.atom("_XSETTINGS_S%d" % self.d.get_default_screen())
            time = self.now()
            self.window.set_selection_owner(selection, time)
            # Clients learn of a new settings manager from this message on the root window.
            message = event.ClientMessage(
                window=self.root, client_type=self.atom("MANAGER"),
                data=(32, [time, selection, self.window.id, 0, 0]))
            self.root.send_event(message, event_mask=X.StructureNotifyMask)
            self.settings_owned = True
        self.d.flush()
        say("scale %d" % int(factor))


def say(line):
    print(line, flush=True)


def main():
    peer = Peer()
    say("ready")
    pending = b""
    while True:
        # Selection requests are answered even between commands.
        peer.idle()
        readable, _, _ = select.select([sys.stdin.fileno(), peer.d.fileno()], [], [])
        if sys.stdin.fileno() not in readable:
            continue
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            return
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            run(peer, line.decode().split())


def run(peer, words):
    if not words:
        return
    command, args = words[0], words[1:]
    if command == "enter":
        peer.enter(args[0], args[1], args[2:])
    elif command == "position":
        peer.position(args[0], args[1])
    elif command == "drop":
        peer.drop()
    elif command == "leave":
        peer.leave()
    elif command == "press":
        peer.press(args[0], args[1], args[2])
    elif command == "move":
        peer.move(args[0], args[1])
    elif command == "release":
        peer.release()
    elif command == "scale":
        peer.scale(args[0])
    else:
        say("unknown " + command)


if __name__ == "__main__":
    main()
