// main() of the test executables that need no application object.

#include <gtest/gtest.h>

#include "test_environment.h"

int main(int argc, char** argv)
{
    testsupport::isolateFromTheMachine();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
