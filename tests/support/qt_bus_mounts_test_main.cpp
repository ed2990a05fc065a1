// main() of the test executables with widgets that use the session bus and mount volumes: on a
// bus of its own (private_bus.h), and then in a mount namespace of its own (private_mounts.h),
// entered before any thread starts.

#include "private_bus.h"
#include "private_mounts.h"
#include "qt_tests.h"

int main(int argc, char** argv)
{
    testsupport::enterPrivateBus(argc, argv);
    testsupport::enterPrivateMounts();
    return testsupport::runQtTests(argc, argv);
}
