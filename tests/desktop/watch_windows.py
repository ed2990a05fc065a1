# The program's windows as a screen reader meets them on the AT-SPI bus (python3-pyatspi), which
# works the same on X11 and Wayland, where nothing else outside the program can see its windows.
#
#   watch_windows.py LAUNCHED FILE TOTAL PROGRAM SECOND SECOND_TOTAL [--time]
# LAUNCHED: when the program was started (seconds since the epoch) with FILE (a name). Checks
# that the splash ("Mellorin") is shown first, that the main window ("Brelmark Mellorin 1.0")
# follows no sooner than five seconds after the launch, and that the main window then shows FILE
# loaded with TOTAL as its total time. Then launches PROGRAM SECOND (a path) and checks that the
# running window shows it, SECOND_TOTAL long; with --time it prints one JSON line with the time
# from that launch until the total time was shown. Prints "ok: ..." lines, or "FAIL: ..." and
# exits 1. One process watches throughout: one connection to the accessibility bus.
import json
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

SPLASH = "Mellorin"
MAIN = "Brelmark Mellorin 1.0"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def application(deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.lower() == "mellorin":
                return app
        time.sleep(0.02)
    fail("the program never came on the accessibility bus")


def windows(app):
    """The frames the application shows, by name; a window that goes while it is read is gone."""
    found = {}
    for i in range(app.childCount):
        try:
            child = app.getChildAtIndex(i)
            if child is not None and child.getRoleName() == "frame":
                found[child.name] = child
        except GLib.Error:
            continue
    return found


def frames(app):
    return sorted(windows(app))


def frame(app, name):
    return windows(app).get(name)


def label_described(window, description):
    """The label whose description is given: its name is the text it shows."""
    for i in range(window.childCount):
        child = window.getChildAtIndex(i)
        if child is not None and child.description == description:
            return child
    return None


def wait(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.005)
    fail(what)


def start(app, launched, file, total):
    seen = wait(lambda: frames(app) or None, 10, "the program shows no window")
    if seen != [SPLASH]:
        fail("the first windows shown are %s, not the splash alone" % seen)
    print("ok: the splash is shown first")
    main = wait(lambda: frame(app, MAIN), 15, "the main window never came")
    after = time.time() - launched
    if after < 5.0:
        fail("the main window came %.2f s after the launch, before the splash's five seconds" % after)
    print("ok: the main window came %.2f s after the launch" % after)
    wait(lambda: frames(app) == [MAIN] or None, 2, "the splash stays beside the main window")
    print("ok: the splash is gone")
    loaded = label_described(main, "The loaded file")
    shown_total = label_described(main, "Total time in seconds")
    if loaded is None or shown_total is None:
        fail("the main window has no file or total time display")
    wait(lambda: loaded.name.endswith("\\" + file), 5, "the file label shows %r, not %s" % (loaded.name, file))
    wait(lambda: shown_total.name == total, 5, "the total time shows %r, not %s" % (shown_total.name, total))
    print("ok: the main window shows %s loaded, %s seconds long" % (loaded.name, total))
    return main


def second(main, program, file, total, timed):
    loaded = label_described(main, "The loaded file")
    shown_total = label_described(main, "Total time in seconds")
    launched = time.monotonic()
    launch = subprocess.Popen([program, file])
    wait(lambda: loaded.name.endswith(file.split("/")[-1]) and shown_total.name == total, 10,
         "the running program never showed the handed-over file")
    ms = (time.monotonic() - launched) * 1000
    if launch.wait(10) != 0:
        fail("the second launch ended with status %d" % launch.returncode)
    print("ok: a second launch's file is shown in the running window")
    if timed:
        print(json.dumps({"name": "second_launch_to_total_time", "unit": "ms", "value": round(ms, 1),
                          "work": "a second launch with a file, from its start until the running main window "
                                  "shows that file's total time (%s s), seen by a screen reader over AT-SPI" % total}))


launched, file, total, program, second_file, second_total = sys.argv[1:7]
main = start(application(time.monotonic() + 10), float(launched), file, total)
second(main, program, second_file, second_total, sys.argv[7:] == ["--time"])
