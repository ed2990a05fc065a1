#pragma once
// The body of main() for the test executables with widgets (qt_test_main.cpp, and
// qt_bus_test_main.cpp for those that use the session bus).

namespace testsupport {

int runQtTests(int argc, char** argv);

}  // namespace testsupport
