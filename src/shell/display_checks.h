#pragma once
// What the program checks before it builds its first window, and what it prints when it cannot
// show one: a line on stderr and exit status 1, never Qt's abort.

#include <functional>
#include <optional>
#include <string>

namespace shell {

// The value of an environment variable, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment processEnvironment();

// The line to print when no display is named at all: neither DISPLAY nor WAYLAND_DISPLAY is
// set, and no platform is chosen by QT_QPA_PLATFORM or a -platform argument. Nothing when one
// is, whether or not it can be reached.
std::optional<std::string> missingDisplay(const Environment& environment, int argc, const char* const* argv);

// Whether Qt's Wayland platform plugin (Debian's qt6-wayland) is in one of Qt's plugin folders.
bool waylandPluginInstalled();

// The line to print when the display named cannot be opened (DISPLAY is ":99", say). Where
// Wayland is what Qt was to use (a Wayland-only session, XDG_SESSION_TYPE or QT_QPA_PLATFORM
// naming it) and its plugin is not installed, the line names the package to install.
std::string unreachableDisplay(const Environment& environment, bool waylandInstalled);

// While one exists, a fatal Qt message (Qt's answer when no platform can be opened) prints
// unreachableDisplay's line and ends the process with status 1; other messages go on to the
// handler that was installed before. For the construction of the QApplication, on its thread.
class FatalDisplayGuard {
public:
    FatalDisplayGuard();
    ~FatalDisplayGuard();
    FatalDisplayGuard(const FatalDisplayGuard&) = delete;
    FatalDisplayGuard& operator=(const FatalDisplayGuard&) = delete;
};

}  // namespace shell
