#!/usr/bin/python3
"""Listens on the accessibility bus as a screen reader does, so that the program under test sends
its accessibility events (Qt sends none while nobody listens). On SIGTERM prints, as one JSON
object, how many events of each kind arrived since it started or since the last SIGUSR1
(the script sends one as it starts measuring); those of a slider (the control's position
trackbar, what a screen reader speaks while its focus rests there) are counted again under
"slider " and the kind."""
import json
import signal

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

counts = {}


def on_event(event):
    counts[event.type] = counts.get(event.type, 0) + 1
    try:
        slider = event.source is not None and event.source.get_role() == Atspi.Role.SLIDER
    except GLib.Error:  # the source went away meanwhile
        slider = False
    if slider:
        key = "slider " + event.type
        counts[key] = counts.get(key, 0) + 1


listener = Atspi.EventListener.new(on_event)
for kind in ("object:", "window:", "focus:"):
    listener.register(kind)

loop = GLib.MainLoop()


def stop():
    print(json.dumps(counts, sort_keys=True), flush=True)
    loop.quit()
    return GLib.SOURCE_REMOVE


def restart():
    counts.clear()
    return GLib.SOURCE_CONTINUE


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, restart)
print("listening", flush=True)
loop.run()
