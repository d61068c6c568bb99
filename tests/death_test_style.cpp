// Linked into every unit-test program. Death tests run the test program again
// for the one test ("threadsafe"), instead of forking it as it is: a fork taken
// while stream threads of earlier tests run would report them at its end and
// fail the output the test expects, so a program run whole would fail where each
// test run alone passes.
#include <gtest/gtest.h>

namespace {

struct DeathTestsStartAfresh : testing::Environment {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

const testing::Environment *const registered =
    testing::AddGlobalTestEnvironment(new DeathTestsStartAfresh);

} // namespace
