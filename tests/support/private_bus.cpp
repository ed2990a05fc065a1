#include "private_bus.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace testsupport {
namespace {
// Set in the command's environment before it runs again, so that the run on the private bus
// knows it is there.
constexpr const char* kOnPrivateBus = "MELLORIN_PRIVATE_BUS";
}  // namespace

void enterPrivateBus(int argc, char** argv)
{
    if (std::getenv(kOnPrivateBus)) return;
    ::setenv(kOnPrivateBus, "1", 1);
    std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    command.insert(command.end(), argv, argv + argc);
    command.push_back(nullptr);
    ::execvp(command[0], command.data());
    std::perror("dbus-run-session (from the package dbus-daemon)");
    std::exit(1);
}

}  // namespace testsupport
