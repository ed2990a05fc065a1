// main() of the test executables with widgets that use the session bus and mount volumes: on a
// bus of its own, which dbus-run-session starts and ends (as qt_bus_test_main.cpp), and then in
// a mount namespace of its own (private_mounts.h), entered before any thread starts.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "private_mounts.h"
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
    testsupport::enterPrivateMounts();
    return testsupport::runQtTests(argc, argv);
}
