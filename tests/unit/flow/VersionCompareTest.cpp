#include "platform/VersionCompare.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase
{
    const char* toInstall;
    const char* installed;
    char separator;
    int expected;
    const char* problem;
};

class VersionCompareTest : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionCompareTest, ComparesPartByPart)
{
    const VersionCase& c = GetParam();
    std::string problem;
    EXPECT_EQ(CompareVersions(c.toInstall, c.installed, c.separator, &problem), c.expected);
    EXPECT_EQ(problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCompareTest,
    ::testing::Values(
        VersionCase{"5.1.0", "5.2.0.0", '.', 1, ""}, VersionCase{"5.1.0.7", "5.1.0.3", '.', -1, ""},
        VersionCase{"5.1.0.7", "5.1.0.7", '.', 0, ""}, VersionCase{"10.0.0", "9.9.9", '.', -1, ""},
        // Numbers, not text: 10 is greater than 9.
        VersionCase{"9.0.0", "10.0.0", '.', 1, ""},
        // Only four parts count.
        VersionCase{"1.2.3.4.5", "1.2.3.4.9", '.', 0, ""},
        // Three parts equal and nothing more to install: the version stands.
        VersionCase{"5.1.0", "5.1.0.9", '.', 0, ""},
        VersionCase{"5.1.0.7", "5.1.0", '.', -2, "Registry does not have 3 parts.  Cannot compare versions."},
        VersionCase{"5.1", "5.1", '.', -2, "Version in Registry does not have at least 3 parts"},
        VersionCase{"5.1", "5.1.0", '.', -2,
                    "Version number specified in inf does not contain at least 3 parts"},
        VersionCase{"", "5.1.0", '.', -2,
                    "Version number specified in inf does not contain at least 3 parts"},
        // The cleanup compares file versions written with commas.
        VersionCase{"6,0,1,2", "6,0,1,10", ',', 1, ""},
        // A part that is not a number is never read as 0.
        VersionCase{"5.x.0", "5.1.0", '.', -2,
                    "Version part 'x' is not a decimal number.  Cannot compare versions."},
        VersionCase{"5.1.0", "5..0", '.', -2,
                    "Version part '' is not a decimal number.  Cannot compare versions."},
        VersionCase{"5.99999999999.0", "5.1.0", '.', -2,
                    "Version part '99999999999' is not a decimal number.  Cannot compare versions."},
        VersionCase{" 5.1.0", "5.1.0 ", '.', 0, ""}));

} // namespace
