#pragma once
// Where the control does work that may block (opening a file): on a thread other than the UI
// thread.

#include <functional>

namespace mediactl {

// Runs work on a thread other than the UI thread. The control's default starts a detached
// thread for each file; a test may run the work when it chooses, as a stalled file system would.
using WorkerLauncher = std::function<void(std::function<void()> work)>;

WorkerLauncher detachedThreads();

}  // namespace mediactl
