#pragma once
// Starting the sound servers and their command-line clients for the tests and benchmarks.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Runs a shell command line; its standard output, or nothing if it failed.
std::optional<std::string> commandOutput(const std::string& command);

// Starts args[0] with args, its output thrown away, in this environment less every PULSE_
// variable and those that settings ("NAME=value") name, plus settings. Its process id, or 0.
pid_t spawnQuiet(std::vector<std::string> args, std::vector<std::string> settings);

// Ends pid (signal) and waits for it; nothing where pid is not above 0.
void endProcess(pid_t pid, int signal);

}  // namespace testsupport
