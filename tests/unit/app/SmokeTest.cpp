/*
 * Only checks that the Windows API answers, by expecting a nonzero version number.
 */
#include <gtest/gtest.h>
#include <windows.h>

TEST(Smoke, RunsOnWine) { EXPECT_NE(GetVersion(), 0u); }
