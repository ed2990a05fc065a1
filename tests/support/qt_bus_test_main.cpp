// main() of the test executables with widgets that use the session bus. Each runs on a bus of
// its own, which dbus-run-session starts and ends, so that no test meets the user's desktop
// (another Mellorin, a player widget) or is met by it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qt_tests.h"

namespace {
constexpr const char* kOnPrivateBus = "MELLORIN_TEST_PRIVATE_BUS";
}

int main(int argc, char** argv)
{
    if (!std::getenv(kOnPrivateBus)) {
        ::setenv(kOnPrivateBus, "1", 1);
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        command.insert(command.end(), argv, argv + argc);
        command.push_back(nullptr);
        ::execvp(command[0], command.data());
        std::perror("dbus-run-session (from the package dbus-daemon)");
        return 1;
    }
    return testsupport::runQtTests(argc, argv);
}
