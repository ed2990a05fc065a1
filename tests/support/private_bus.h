#pragma once
// A session bus of the process's own, so that a test or benchmark neither meets the user's desktop
// (another Mellorin, a player widget) nor is met by it.

namespace testsupport {

// Call first in main(). Outside a private bus, runs the same command again under
// dbus-run-session (from the package dbus-daemon), which starts a bus, ends it when the command
// ends and exits with its status; that is, it never returns unless it cannot start it, where it
// says why and ends the process with status 1. On the private bus, returns at once.
void enterPrivateBus(int argc, char** argv);

}  // namespace testsupport
