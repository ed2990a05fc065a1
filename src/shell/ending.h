#pragma once
// How the program ends in time, whatever it waits on: a folder or file read blocked in the
// kernel, a SoundFont still loading from a slow volume, a decode thread that does not answer.
//
// Design note. Ending starts on the UI thread (Exit, closing the main window, SIGTERM or
// SIGHUP) with beginEnding: its first step gives up the program's names on the session bus, so
// that a new launch never waits on a program that is going; then it arms a watchdog thread: if
// the process has not ended kEndBound later, the watchdog ends it at once, without destructors,
// with the status (or by the signal) it was ending with.
// Threads blocked in the kernel are left behind, never joined; the read threads hold only state
// of their own, so nothing of the process's is torn down under them.

#include <chrono>
#include <functional>

namespace shell {

inline constexpr std::chrono::milliseconds kEndBound{700};

// For main(), before the event loop: from now on beginEnding bounds the end, SIGTERM and
// SIGHUP call end on the UI thread, which must end the program as closing its windows does, and
// firstStep is the first thing the program does once it starts to end: what others must see
// gone at once (the bus names), before anything that can wait.
void guardEnding(std::function<void()> firstStep, std::function<void()> end);

// The program starts to end with status (Exit, its window closed, a client's Quit, a signal):
// runs guardEnding's first step, once; then the process ends with status (or by the signal that
// asked for the end) no later than kEndBound from now. Only the first call bounds the end, and
// only once guardEnding has run, so that a test may end a window in its own process. UI thread.
void beginEnding(int status);

// For main() once the windows are gone: ends the process by the signal that asked for the end,
// if one did, or at once with status where folder reads are still blocked; returns otherwise.
void finishEnding(int status);

}  // namespace shell
