#include <gtest/gtest.h>

// Replaced by the platform layer's own suites as they land.
TEST(Smoke, ToolchainBuildsAndRunsTests) { SUCCEED(); }
