#!/usr/bin/python3
"""Listens on the accessibility bus as a screen reader does, so that the program under test sends
its accessibility events (Qt sends none while nobody listens). On SIGTERM prints, as one JSON
object, how many events of each kind arrived."""
import json
import signal

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

counts = {}


def on_event(event):
    counts[event.type] = counts.get(event.type, 0) + 1


listener = Atspi.EventListener.new(on_event)
for kind in ("object:", "window:", "focus:"):
    listener.register(kind)

loop = GLib.MainLoop()


def stop():
    print(json.dumps(counts, sort_keys=True), flush=True)
    loop.quit()
    return GLib.SOURCE_REMOVE


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
print("listening", flush=True)
loop.run()
