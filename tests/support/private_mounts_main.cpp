// main() of the test executables with widgets that mount volumes: a mount namespace of the
// process's own first (private_mounts.h), then as every widget test.

#include "private_mounts.h"
#include "qt_tests.h"

int main(int argc, char** argv)
{
    testsupport::enterPrivateMounts();
    return testsupport::runQtTests(argc, argv);
}
