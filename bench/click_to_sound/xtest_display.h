#pragma once
// The X display the benchmarks send their clicks and keys to, through XTest.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

// The display of DISPLAY; ends the process with status 2 and a message if it has no XTest.
inline Display* openXTestDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "no X display with the XTest extension\n");
        std::exit(2);
    }
    return display;
}
