// Where a run's private cleanup list goes: the installer folder, where only administrators write,
// under a name nobody can predict.
#include "app/VnInstModule.h"
#include "platform/InstallerFolder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(TempIniFile, AFreshGuidNamedListInTheInstallerFolder)
{
    std::string installer;
    ASSERT_TRUE(GetInstallerFolder(installer));
    CVnInstModule module;
    std::string first, second;
    ASSERT_EQ(module._GetTempIniFile(first), 0u);
    ASSERT_EQ(module._GetTempIniFile(second), 0u);
    EXPECT_TRUE(VnTest::IsFolder(installer));
    const std::regex name(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\}\.ini)");
    for (const std::string& path : {first, second}) {
        ASSERT_EQ(path.rfind(installer + "\\", 0), 0u) << path;
        EXPECT_TRUE(std::regex_match(path.substr(installer.size() + 1), name)) << path;
    }
    EXPECT_NE(first, second);
}

} // namespace
