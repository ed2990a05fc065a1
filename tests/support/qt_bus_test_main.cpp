// main() of the test executables with widgets that use the session bus. Each runs on a bus of
// its own (private_bus.h).

#include "private_bus.h"
#include "qt_tests.h"

int main(int argc, char** argv)
{
    testsupport::enterPrivateBus(argc, argv);
    return testsupport::runQtTests(argc, argv);
}
