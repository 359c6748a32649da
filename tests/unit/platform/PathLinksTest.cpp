// The check before every deletion, restart-time entry and permission change. Wine makes no links
// of its own (CreateSymbolicLink answers TRUE and makes nothing); it reports a Unix symbolic link as
// a reparse point, which the end-to-end suite plants. Here the decision over the levels.
#include "platform/PathLinks.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD kFile = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kMissing = INVALID_FILE_ATTRIBUTES;

TEST(PathLinks, EveryLevelAboveTheItemMustBeAPlainFolder)
{
    const struct
    {
        std::vector<DWORD> levels;
        bool itemToo;
        DWORD result;
        size_t offending;
    } cases[] = {
        {{kFolder, kFolder, kFile}, false, 0, 0},
        {{kFolder, kLink, kFile}, false, kVnErrorLinkInPath, 1},
        {{kLink, kFolder, kFile}, true, kVnErrorLinkInPath, 0},
        // Deleting a link removes the link; changing its permissions would change its target's.
        {{kFolder, kLink}, false, 0, 0},
        {{kFolder, kLink}, true, kVnErrorLinkInPath, 1},
        // Nothing lies below a missing level.
        {{kFolder, kMissing}, true, 0, 0},
        {{}, true, 0, 0},
    };
    for (const auto& c : cases) {
        size_t offending = 99;
        EXPECT_EQ(VnJudgePathLevels(c.levels, c.itemToo, offending), c.result) << c.levels.size();
        if (c.result) {
            EXPECT_EQ(offending, c.offending);
        }
    }
}

TEST(PathLinks, RealPathsWithoutLinksPass)
{
    const std::string root = VnTest::TestFolderPath("pathlinks", false);
    ASSERT_TRUE(VnTest::RecreateFolder(root));
    for (const std::string& path : {root, root + "\\missing\\deeper", root + "\\*.tmp", std::string("C:\\")})
        EXPECT_EQ(VnCheckPathLevels(path.c_str(), true), 0u) << path;
    EXPECT_EQ(VnCheckPathLevels((L"\\\\?\\" + std::wstring(root.begin(), root.end())).c_str(), true), 0u);
}

} // namespace
