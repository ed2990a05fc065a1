# A screen reader's view of a program: finds the application named on the command line on the
# AT-SPI bus, waits for it to say it is ready (a line on stdin), then walks its whole tree,
# reading each object's name, role and children as a tree view of accessibility objects does.
# An object that manages its descendants (a large list) is not walked into, as AT-SPI asks of
# its clients: its count of children is read, and its first and last child.
# Prints one JSON line: the milliseconds the walk took and the objects met.
import json
import sys
import time

import pyatspi


def find(name, deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


managed = {}  # name: count of children, of the objects that manage their descendants


def walk(node):
    met = 1
    node.name
    node.getRoleName()
    if node.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS):
        count = node.childCount
        managed[node.name] = count
        for i in {0, count - 1} if count else ():
            child = node.getChildAtIndex(i)
            if child is not None:
                child.name
                met += 1
        return met
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            met += walk(child)
    return met


name = sys.argv[1]
sys.stdin.readline()
app = find(name, time.monotonic() + 30)
if app is None:
    sys.exit("no application named %s on the accessibility bus" % name)
start = time.monotonic()
met = walk(app)
ms = (time.monotonic() - start) * 1000
print(json.dumps({"name": "accessible_walk_after_100k", "unit": "ms", "value": round(ms, 1), "objects": met, "lists": managed,
                  "work": "a screen reader walks the whole tree of the main window right after it entered a "
                          "folder of 100000 files, 75000 shown; target 2000 ms"}))
