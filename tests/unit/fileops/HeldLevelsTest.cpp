// The folders above an item are held from the volume's root down while a deletion or move acts on it:
// none can be renamed away and replaced by a link in between, and one that is a link is refused.
#include "FileopsFixture.h"
#include "platform/FilePrimitives.h"
#include "platform/HeldLevels.h"
#include "platform/PathLinks.h"
#include "platform/TextConvert.h"
#include "support/FolderLink.h"

#include <functional>
#include <optional>

namespace {

TEST_F(FileopsTest, HeldLevelsCannotBeRenamedAwayUntilTheHoldEnds)
{
    MakeFolder("top");
    MakeFolder("top\\middle");
    MakeFile("top\\middle\\item.txt");
    CVnHeldLevels held;
    ASSERT_EQ(held.Hold(VnToWide(Path("top\\middle\\item.txt"), CP_ACP)), 0u);
    // A level held with attributes alone would take no part in the sharing check, and could be renamed.
    EXPECT_FALSE(MoveFileExA(Path("top\\middle").c_str(), Path("swapped").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExA(Path("top").c_str(), Path("swapped").c_str(), 0));
    // What the levels hold stays the others' to change.
    EXPECT_TRUE(
        MoveFileExA(Path("top\\middle\\item.txt").c_str(), Path("top\\middle\\moved.txt").c_str(), 0));
    held.Release();
    EXPECT_TRUE(MoveFileExA(Path("top").c_str(), Path("swapped").c_str(), 0));
}

TEST_F(FileopsTest, AHoldStopsAtALinkAndAtTheFirstMissingLevel)
{
    MakeFolder("target");
    MakeFile("target\\item.txt");
    if (!VnTest::MakeFolderLink(Path("linked"), Path("target")))
        GTEST_SKIP() << "no folder link could be made here";
    const struct
    {
        const char* name;
        const char* path;
        DWORD expected;
        const char* offending;
    } cases[] = {
        {"a link above the item", "linked\\item.txt", kVnErrorLinkInPath, "linked"},
        {"the item itself is the link", "linked", ERROR_SUCCESS, ""},
        {"a missing level", "none\\deeper\\item.txt", ERROR_SUCCESS, ""},
        {"a wildcard", "target\\*.txt", ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        CVnHeldLevels held;
        std::wstring offending;
        EXPECT_EQ(held.Hold(VnToWide(Path(c.path), CP_ACP), &offending), c.expected) << c.name;
        EXPECT_EQ(VnFromWide(offending, CP_ACP), *c.offending ? Path(c.offending) : "") << c.name;
    }
    // The deletions and moves refuse what lies behind the link, and leave it.
    EXPECT_FALSE(VnDeleteFile(Path("linked\\item.txt").c_str()));
    EXPECT_EQ(GetLastError(), kVnErrorLinkInPath);
    EXPECT_FALSE(VnMoveFileNow(Path("linked\\item.txt").c_str(), Path("moved.txt").c_str(), 0));
    EXPECT_TRUE(Exists(Path("target\\item.txt")));
}

// Within a command's scope the levels stay held between operations; one that becomes an operation's own
// item is let go first, so a tree emptied file by file can be removed level by level.
TEST_F(FileopsTest, LevelsKeptBetweenOperationsNeverStandInTheWayOfTheirOwnRemoval)
{
    MakeFolder("base");
    MakeFolder("base\\stem");
    MakeFolder("base\\stem\\1.0");
    MakeFile("base\\stem\\1.0\\a.dll");
    MakeFile("base\\stem\\1.0\\b.dll");
    CVnHeldLevelsScope scope;
    EXPECT_TRUE(VnDeleteFile(Path("base\\stem\\1.0\\a.dll").c_str()));
    EXPECT_TRUE(DeleteMatchingFiles(Path("base\\stem\\1.0\\b.dll").c_str(), FALSE));
    EXPECT_TRUE(VnRemoveFolder(Path("base\\stem\\1.0").c_str())) << GetLastError();
    EXPECT_TRUE(VnMoveFileNow(Path("base\\stem").c_str(), Path("base\\moved").c_str(), 0)) << GetLastError();
    EXPECT_TRUE(DeleteDirectoryTree(Path("base").c_str(), TRUE)) << GetLastError();
    EXPECT_FALSE(Exists(Path("base")));
}

// A folder made inside a scope is kept held from the instant it exists, and no hold opens it again.
// A rename from outside the system's file functions (a Unix rename under Wine) passes the hold: a link put in
// its place is still refused by the first operation below it, and what the link points at is left.
TEST_F(FileopsTest, AFolderMadeInAScopeIsRefusedOnceALinkTakesItsPlace)
{
    MakeFolder("base");
    MakeFolder("elsewhere");
    MakeFile("elsewhere\\victim.txt");
    MakeFile("item.txt");
    const std::wstring made = VnToWide(Path("base\\made"), CP_ACP);
    const struct
    {
        const char* name;
        std::function<BOOL()> operation;
    } cases[] = {
        {"a move into it",
         [this] { return VnMoveFileNow(Path("item.txt").c_str(), Path("base\\made\\item.txt").c_str(), 0); }},
        {"a deletion below it", [this] { return VnDeleteFile(Path("base\\made\\victim.txt").c_str()); }},
    };
    for (const auto& c : cases) {
        std::optional<CVnHeldLevelsScope> scope(std::in_place);
        ASSERT_TRUE(VnCreateHeldFolder(made, nullptr)) << c.name;
        EXPECT_FALSE(VnCreateHeldFolder(made, nullptr)) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << c.name;
        if (!VnTest::SwapFolderForLink(Path("base\\made"), Path("base\\aside"), Path("elsewhere"))) {
            EXPECT_FALSE(MoveFileExA(Path("base\\made").c_str(), Path("base\\aside").c_str(), 0)) << c.name;
            continue;
        }
        EXPECT_FALSE(c.operation()) << c.name;
        EXPECT_EQ(GetLastError(), kVnErrorLinkInPath) << c.name;
        EXPECT_TRUE(Exists(Path("elsewhere\\victim.txt"))) << c.name;
        EXPECT_FALSE(Exists(Path("elsewhere\\item.txt"))) << c.name;
        scope.reset();
        EXPECT_TRUE(VnTest::RemoveFolderLink(Path("base\\made"))) << c.name;
        EXPECT_TRUE(RemoveDirectoryA(Path("base\\aside").c_str())) << c.name;
    }
}

// A file's folders, held by its deletion, are then removed through handles: a link put in place of a
// level meanwhile (by a rename from outside the system's file functions) is never followed, and what it
// points at is left.
TEST_F(FileopsTest, FoldersAHoldKeptAreRemovedThroughTheirHandlesNotThroughALinkPutInTheirPlace)
{
    MakeFolder("base");
    MakeFolder("base\\stem");
    MakeFolder("base\\stem\\1.0");
    MakeFile("base\\stem\\1.0\\a.dll");
    MakeFolder("elsewhere");
    MakeFolder("elsewhere\\1.0");
    CVnHeldLevelsScope scope;
    ASSERT_TRUE(VnDeleteFile(Path("base\\stem\\1.0\\a.dll").c_str())) << GetLastError();
    if (!VnTest::SwapFolderForLink(Path("base\\stem"), Path("base\\aside"), Path("elsewhere")))
        GTEST_SKIP() << "a held folder cannot be renamed here";
    VnRemoveFolder(Path("base\\stem\\1.0").c_str());
    EXPECT_TRUE(Exists(Path("elsewhere\\1.0")));
    EXPECT_TRUE(VnTest::RemoveFolderLink(Path("base\\stem")));
}

TEST_F(FileopsTest, AShortNameOnThePathIsNoLink)
{
    MakeFolder("a folder with a long name");
    MakeFile("a folder with a long name\\item.txt");
    char shortPath[MAX_PATH] = {};
    const DWORD length =
        GetShortPathNameA(Path("a folder with a long name\\item.txt").c_str(), shortPath, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    CVnHeldLevels held;
    EXPECT_EQ(held.Hold(VnToWide(shortPath, CP_ACP)), 0u) << shortPath;
    held.Release();
    EXPECT_TRUE(VnDeleteFile(shortPath)) << shortPath;
}

} // namespace
