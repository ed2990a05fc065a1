// Form1 hosts the tests' own media control in every window test.

#include <gtest/gtest.h>

#include "test_control.h"

namespace {

struct TestControlRegistration : testing::Environment {
    void SetUp() override { TestMediaControl::registerClass(); }
};

const testing::Environment* const registration = testing::AddGlobalTestEnvironment(new TestControlRegistration);

}  // namespace
